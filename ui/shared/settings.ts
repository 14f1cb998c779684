// Values fixed when the interface is built (see vite.config.ts and build-settings.env).
declare const __TENDALIA_SETTINGS__: {
  backendUrl: string;
  publishableKey: string;
  storefrontUrl: string;
  updateFeedUrl: string;
};

const built = __TENDALIA_SETTINGS__;
const servedFrom = typeof window === "undefined" ? "" : window.location.origin;

// An address left empty at build time is the one the interface was loaded from: a server that
// serves its own interface then works behind any address without building the interface again.
export const buildSettings = {
  ...built,
  backendUrl: built.backendUrl || servedFrom,
  storefrontUrl: built.storefrontUrl || servedFrom,
};

/** Without a publishable key there is no backend client: no session and no calls. */
export const isBackendConfigured = buildSettings.publishableKey !== "";
