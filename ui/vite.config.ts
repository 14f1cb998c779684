import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";
import { readBuildSettings } from "./build-settings.ts";

const uiDir = fileURLToPath(new URL(".", import.meta.url));
const settings = readBuildSettings(
  fileURLToPath(new URL("../build-settings.env", import.meta.url)),
  process.env,
);

// The entry page and its boot module live in assets/; everything else is imported from there.
export default defineConfig({
  root: `${uiDir}assets`,
  publicDir: false,
  plugins: [react()],
  define: {
    __TENDALIA_SETTINGS__: JSON.stringify({
      backendUrl: settings.TENDALIA_BACKEND_URL,
      publishableKey: settings.TENDALIA_PUBLISHABLE_KEY,
      storefrontUrl: settings.TENDALIA_STOREFRONT_URL,
      updateFeedUrl: settings.TENDALIA_UPDATE_FEED_URL,
    }),
  },
  build: {
    outDir: `${uiDir}dist`,
    emptyOutDir: true,
    target: "es2022",
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        // Three chunks the entry page preloads beside the main module; each changes at its own pace,
        // so an update of our screens leaves the framework, client and icon files untouched.
        codeSplitting: {
          groups: [
            {
              name: "framework",
              test: /node_modules[\\/](react|react-router|scheduler|cookie|set-cookie-parser|@tanstack|valibot)[\\/]/,
            },
            { name: "backend", test: /node_modules[\\/](@supabase|tslib|iceberg-js)[\\/]/ },
            {
              name: "icons",
              test: /node_modules[\\/]lucide-react[\\/]|ui[\\/]shared[\\/]validation/,
            },
          ],
        },
      },
    },
  },
  server: { fs: { allow: [uiDir] } },
});
