-- wrk request: the official client's headers for a signed-in data call.
wrk.method = os.getenv("BENCH_METHOD")
wrk.headers["apikey"] = os.getenv("BENCH_KEY")
wrk.headers["Authorization"] = "Bearer " .. os.getenv("BENCH_TOKEN")
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Accept-Profile"] = "public"
if wrk.method == "POST" then wrk.body = "{}" end
