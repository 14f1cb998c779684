import { defineConfig } from "vitest/config";

// Browser journeys against a real server: one file at a time, generous but bounded time limits.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 180_000,
  },
});
