// English texts by key; its keys are the keys `translate` accepts.
export const en = {
  "auth.bootstrap.loading": "Loading…",
  "hub.splash.aria": "Kavo loading",
} as const satisfies Record<string, string>;

export type TranslationKey = keyof typeof en;
