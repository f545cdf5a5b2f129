import { createSignal } from "solid-js";
import { en, type TranslationKey } from "./en";

export type { TranslationKey } from "./en";

export const SUPPORTED_UI_LOCALES = ["en", "ru", "de", "fr", "zh", "ja"] as const;
export type UiLocale = (typeof SUPPORTED_UI_LOCALES)[number];
export const DEFAULT_UI_LOCALE: UiLocale = "en";

/** The language state may also hold the pseudo-language, which reads English. */
export type UiLocaleState = UiLocale | "en-XX";

type Dictionary = Readonly<Partial<Record<TranslationKey, string>>>;

// Languages without texts of their own read English key by key.
const dictionaries: Readonly<Record<UiLocale, Dictionary>> = {
  en,
  ru: {},
  de: {},
  fr: {},
  zh: {},
  ja: {},
};

const [locale, setLocale] = createSignal<UiLocaleState>(DEFAULT_UI_LOCALE);

/** The user-interface language of this window. */
export function uiLocale(): UiLocaleState {
  return locale();
}

/** Sets the language state; the screens re-read their texts. */
export function setUiLocaleState(next: UiLocaleState): void {
  setLocale(next);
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

function lookup(dictionary: Dictionary, key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(dictionary, key)
    ? (dictionary as Record<string, string | undefined>)[key]
    : undefined;
}

/** The text of a key in the current language, else in English; a missing text shows its key. */
export function translate(key: TranslationKey, values?: TranslateValues | null): string {
  const current = locale();
  const language: UiLocale = current === "en-XX" ? "en" : current;
  const text = lookup(dictionaries[language], key) ?? lookup(en, key);
  if (text === undefined) return key;
  return fillPlaceholders(text, values);
}
