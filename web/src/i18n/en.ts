// English texts by key.
export const en: Readonly<Record<string, string>> = {
  "auth.bootstrap.loading": "Loading…",
  "hub.splash.aria": "Kavo loading",
};
