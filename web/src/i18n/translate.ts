import { en, type TranslationKey } from "./en";

export type { TranslationKey } from "./en";

export type UiLocale = "en" | "ru" | "de" | "fr" | "zh" | "ja";
export const DEFAULT_UI_LOCALE: UiLocale = "en";

/** The user-interface language; this configuration speaks English only. */
export function uiLocale(): UiLocale {
  return DEFAULT_UI_LOCALE;
}

export type TranslateValues = Readonly<Record<string, unknown>>;

const PLACEHOLDER = /\{([^{}]+)\}/g;

/** Fills `{name}` placeholders whose name is an own member of `values`; others stay as written. */
export function fillPlaceholders(text: string, values?: TranslateValues | null): string {
  if (values == null) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

/** The text of a key in the current language; a missing text shows its key. */
export function translate(key: TranslationKey, values?: TranslateValues | null): string {
  const text: string | undefined = Object.prototype.hasOwnProperty.call(en, key) ? en[key] : undefined;
  if (text === undefined) return key;
  return fillPlaceholders(text, values);
}
