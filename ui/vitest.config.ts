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
      restoreMocks: true,
    },
  }),
);
