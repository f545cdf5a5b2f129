import { afterEach, describe, expect, it } from "vitest";
import { setUiLocaleState, type UiLocaleState } from "../i18n/translate";
import { cachedFormatter, clearFormatterCache, dateLocaleFor, formatDate, formatDateTime, formatTime } from "./dateFormat";

afterEach(() => {
  setUiLocaleState("en");
  clearFormatterCache();
});

// 2026-03-05 14:07 UTC
const WHEN = Date.UTC(2026, 2, 5, 14, 7);

describe("dateLocaleFor", () => {
  const cases: Array<[string, string]> = [
    ["en", "en-US"],
    ["ru", "ru-RU"],
    ["de", "de-DE"],
    ["fr", "fr-FR"],
    ["zh", "zh-CN"],
    ["ja", "ja-JP"],
    ["en-XX", "en-US"],
    ["xx", "en-US"],
    ["constructor", "en-US"],
  ];
  for (const [language, locale] of cases) it(`${language} → ${locale}`, () => expect(dateLocaleFor(language)).toBe(locale));
});

describe("formatDate and formatTime", () => {
  const cases: Array<[string, () => string, string]> = [
    ["date defaults", () => formatDate(WHEN, { timeZone: "UTC" }), "Mar 5, 2026"],
    ["date with dateStyle alone", () => formatDate(WHEN, { dateStyle: "full", timeZone: "UTC" }), "Thursday, March 5, 2026"],
    ["date overlay keeps the other defaults", () => formatDate(WHEN, { month: "long", timeZone: "UTC" }), "March 5, 2026"],
    ["time defaults", () => formatTime(WHEN, { timeZone: "UTC", hour12: false }), "14:07"],
    ["time with timeStyle alone", () => formatTime(WHEN, { timeStyle: "short", timeZone: "UTC" }), "2:07 PM"],
    ["a date object", () => formatDate(new Date(WHEN), { timeZone: "UTC" }), "Mar 5, 2026"],
    ["no value", () => formatDate(undefined), ""],
    ["null", () => formatDateTime(null), ""],
    ["an invalid date", () => formatDate(Number.NaN), ""],
    ["an unreadable text", () => formatTime("not a date"), ""],
  ];
  for (const [name, run, expected] of cases) it(name, () => expect(run()).toBe(expected));

  it("follows the user-interface language", () => {
    setUiLocaleState("de");
    expect(formatDate(WHEN, { timeZone: "UTC" })).toBe("5. März 2026");
  });

  it("an unknown language formats as en-US", () => {
    setUiLocaleState("xx" as UiLocaleState);
    expect(formatDate(WHEN, { timeZone: "UTC" })).toBe("Mar 5, 2026");
  });
});

describe("cachedFormatter", () => {
  it("reuses one formatter per locale and options", () => {
    const a = cachedFormatter("en-US", { year: "numeric" });
    expect(cachedFormatter("en-US", { year: "numeric" })).toBe(a);
    expect(cachedFormatter("en-US", { month: "short" })).not.toBe(a);
  });

  it("falls back to en-US and stores it under the requested locale", () => {
    const made: string[] = [];
    const create = (locale: string, options: Intl.DateTimeFormatOptions) => {
      made.push(locale);
      if (locale !== "en-US") throw new RangeError("bad locale");
      return new Intl.DateTimeFormat(locale, options);
    };
    const first = cachedFormatter("zz-ZZ", {}, create);
    expect(first?.resolvedOptions().locale).toBe("en-US");
    expect(cachedFormatter("zz-ZZ", {}, create)).toBe(first);
    expect(made).toEqual(["zz-ZZ", "en-US"]);
  });

  it("gives none without caching when en-US is refused too", () => {
    let calls = 0;
    const refuse = () => {
      calls++;
      throw new RangeError("no");
    };
    expect(cachedFormatter("zz-ZZ", {}, refuse)).toBeUndefined();
    expect(cachedFormatter("zz-ZZ", {}, refuse)).toBeUndefined();
    expect(calls).toBe(4);
  });
});
