// The client's version, shown in the page and its title.
export const APP_VERSION = '1.4.0';
export const BUILD_ID = '2026.12.12.0822';
export const VERSION_TEXT = `v${APP_VERSION} (${BUILD_ID})`;
