// Dates and times in the user-interface language, through one cached formatter per locale and options.
import { uiLocale } from "../i18n/translate";

const DATE_LOCALES: Readonly<Record<string, string>> = {
  en: "en-US",
  ru: "ru-RU",
  de: "de-DE",
  fr: "fr-FR",
  zh: "zh-CN",
  ja: "ja-JP",
};

export const DEFAULT_TIME_FORMAT: Intl.DateTimeFormatOptions = { hour: "2-digit", minute: "2-digit" };
export const DEFAULT_DATE_FORMAT: Intl.DateTimeFormatOptions = { year: "numeric", month: "short", day: "numeric" };

export function dateLocaleFor(language: string): string {
  return Object.prototype.hasOwnProperty.call(DATE_LOCALES, language) ? DATE_LOCALES[language]! : "en-US";
}

export function dateLocale(): string {
  return dateLocaleFor(uiLocale());
}

const formatters = new Map<string, Intl.DateTimeFormat>();

export type FormatterFactory = (locale: string, options: Intl.DateTimeFormatOptions) => Intl.DateTimeFormat;

const defaultFactory: FormatterFactory = (locale, options) => new Intl.DateTimeFormat(locale, options);

/** The cached formatter for (locale, options); "en-US" when the locale is refused; none when both are. */
export function cachedFormatter(
  locale: string,
  options: Intl.DateTimeFormatOptions = {},
  create: FormatterFactory = defaultFactory,
): Intl.DateTimeFormat | undefined {
  const key = `${locale}\u241f${JSON.stringify(options)}`;
  const hit = formatters.get(key);
  if (hit) return hit;
  let made: Intl.DateTimeFormat | undefined;
  try {
    made = create(locale, options);
  } catch {
    if (locale !== "en-US") {
      try {
        made = create("en-US", options);
      } catch {
        made = undefined;
      }
    }
  }
  if (made) formatters.set(key, made);
  return made;
}

export function clearFormatterCache(): void {
  formatters.clear();
}

function toDate(value: unknown): Date | undefined {
  if (value == null) return undefined;
  let date: Date;
  if (value instanceof Date) date = value;
  else if (typeof value === "number" || typeof value === "string") date = new Date(value);
  else return undefined;
  return Number.isNaN(date.getTime()) ? undefined : date;
}

export function formatDateTime(value: unknown, options: Intl.DateTimeFormatOptions = {}): string {
  const date = toDate(value);
  if (!date) return "";
  const formatter = cachedFormatter(dateLocale(), options);
  if (!formatter) return "";
  try {
    return formatter.format(date);
  } catch {
    return "";
  }
}

function withDefaults(defaults: Intl.DateTimeFormatOptions, options?: Intl.DateTimeFormatOptions): Intl.DateTimeFormatOptions {
  if (!options) return defaults;
  if (options.dateStyle !== undefined || options.timeStyle !== undefined) return options;
  return { ...defaults, ...options };
}

export function formatTime(value: unknown, options?: Intl.DateTimeFormatOptions): string {
  return formatDateTime(value, withDefaults(DEFAULT_TIME_FORMAT, options));
}

export function formatDate(value: unknown, options?: Intl.DateTimeFormatOptions): string {
  return formatDateTime(value, withDefaults(DEFAULT_DATE_FORMAT, options));
}
