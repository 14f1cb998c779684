// Values fixed when the interface is built (see vite.config.ts and build-settings.env).
declare const __TENDALIA_SETTINGS__: {
  backendUrl: string;
  publishableKey: string;
  storefrontUrl: string;
  updateFeedUrl: string;
};

export const buildSettings = __TENDALIA_SETTINGS__;

/** Without a publishable key there is no backend client: no session and no calls. */
export const isBackendConfigured = buildSettings.publishableKey !== "";
