import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";
import { defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config.ts";

export default mergeConfig(
  viteConfig,
  defineConfig({
    root: fileURLToPath(new URL(".", import.meta.url)),
    test: {
      include: ["**/*.test.ts", "**/*.test.tsx"],
      exclude: ["node_modules/**", "dist/**", "e2e/**"],
      environment: "jsdom",
      // Every core (vitest leaves one idle by default): the files are independent and most of
      // their time is setting up each one's document.
      maxWorkers: availableParallelism(),
      restoreMocks: true,
    },
  }),
);
