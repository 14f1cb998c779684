#pragma once
// For tests that run the whole program in process, as the screens call it: an App on a fresh
// database of one engine (instantiate with ::testing::ValuesIn(store::testdb::Engines())), with an
// administrator, their business and its first branch.

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app.h"
#include "auth/accounts.h"
#include "store/test_databases.h"
#include "workspace/workspace.h"

namespace tendalia::testing {

class AppTest : public ::testing::TestWithParam<std::string> {
 protected:
  explicit AppTest(std::string trade_name = "Kiosko") : trade_name_(std::move(trade_name)) {}

  // A fixture that adds to this calls it first and stops when it skipped or failed.
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    if (!store::testdb::Available(GetParam())) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
    scratch_ = std::make_unique<store::testdb::ScratchDatabase>(GetParam());
    dir_ = std::filesystem::temp_directory_path() / ("tendalia-app-" + GetParam() + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Config config;
    config.db_url = scratch_->url();
    config.data_dir = dir_.string();
    config.mail = "outbox:" + (dir_ / "mail").string();
    config.publishable_key = "sb_publishable_test";
    Configure(config);
    config_ = config;
    app_ = std::make_unique<App>(config);
    app_->db().Write([&](store::Tx& tx) {
      const auto account = auth::CreateAccount(tx, "duena@tienda.cl", "Dueña", std::string("clave-segura-1"), true);
      business_ = workspace::CreateBusiness(tx, account.id, {trade_name_, trade_name_ + " SpA", ""});
      admin_ = {account.id, "", account.email};
      branch_ = tx.query("SELECT id FROM branches WHERE business_id = $1", {business_}).rows.at(0).text("id");
    });
  }
  // What a fixture changes in the settings before the App starts.
  virtual void Configure(Config&) {}
  bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }

  void TearDown() override {
    app_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Another confirmed account with a business of its own: answers the business id.
  std::string OtherBusiness(const std::string& email, const std::string& trade_name, Caller* admin = nullptr) {
    std::string id;
    app_->db().Write([&](store::Tx& tx) {
      const auto account = auth::CreateAccount(tx, email, trade_name, std::string("clave-segura-1"), true);
      id = workspace::CreateBusiness(tx, account.id, {trade_name, trade_name + " SpA", ""});
      if (admin) *admin = {account.id, "", account.email};
    });
    return id;
  }

  std::string trade_name_;
  std::unique_ptr<store::testdb::ScratchDatabase> scratch_;
  std::filesystem::path dir_;
  Config config_;
  std::unique_ptr<App> app_;
  Caller admin_;
  std::string business_, branch_;
};

}  // namespace tendalia::testing
