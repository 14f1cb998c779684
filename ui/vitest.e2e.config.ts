import { defineConfig } from "vitest/config";

// The browsers run in the shop's time zone; the journeys work out "today" in the same one, so a
// run near midnight UTC expects the day the screens show.
const shopTimeZone = "America/Santiago";
process.env.TZ = shopTimeZone;

// Browser journeys against a real server: one file at a time, generous but bounded time limits.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    globalSetup: ["e2e/buildInterface.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 180_000,
    env: { TZ: shopTimeZone },
  },
});
