import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../native/fakeShell";
import { emit, hasNativeShell, listen } from "../native/bridge";
import * as locale from "./locale";
import * as translateModule from "./translate";

async function load() {
  return { ...locale, ...translateModule };
}

// The listener is registered once per window: these tests load the modules afresh.
async function loadFresh() {
  vi.resetModules();
  const fresh = await import("./locale");
  const freshTranslate = await import("./translate");
  return { ...fresh, ...freshTranslate };
}

describe("normalizeUiLocale and resolveUiLocale", () => {
  const cases: Array<{ value: unknown; code: string | null; resolved: string }> = [
    { value: "ru-RU", code: "ru", resolved: "ru" },
    { value: "  EN ", code: "en", resolved: "en" },
    { value: "zh-Hant-TW", code: "zh", resolved: "zh" },
    { value: "pt-BR", code: null, resolved: "en" },
    { value: "pt", code: null, resolved: "en" },
    { value: "", code: null, resolved: "en" },
    { value: "   ", code: null, resolved: "en" },
    { value: "-ru", code: null, resolved: "en" },
    { value: 7, code: null, resolved: "en" },
    { value: null, code: null, resolved: "en" },
    { value: ["ru"], code: null, resolved: "en" },
  ];
  for (const c of cases) {
    it(`${JSON.stringify(c.value)}`, async () => {
      const { normalizeUiLocale, resolveUiLocale } = await load();
      expect(normalizeUiLocale(c.value)).toBe(c.code);
      expect(resolveUiLocale(c.value)).toBe(c.resolved);
    });
  }
});

describe("stored language and its sync adapter", () => {
  let fake: FakeShell;
  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
  });
  afterEach(() => fake.uninstall());

  it("is registered for syncing with the page's engine", async () => {
    fake.storage.setItem("kavo.ui_locale.v1", "ru");
    const { clientStateEngine } = await import("../features/sync/clientState.store");
    const adapter = clientStateEngine().adapterOf("kavo.ui_locale.v1");
    expect(adapter?.get()).toBe("ru");
    adapter?.remove?.();
    expect(fake.storage.getItem("kavo.ui_locale.v1")).toBeNull();
  });

  it("a stored ru leaves the page English; the sync reader reports ru", async () => {
    fake.storage.setItem("kavo.ui_locale.v1", "ru");
    const { readStoredUiLocale, uiLocaleSyncAdapter, uiLocale, translate, refreshUiLocale } = await load();
    refreshUiLocale(document);
    expect(readStoredUiLocale()).toBe("ru");
    expect(uiLocaleSyncAdapter.get()).toBe("ru");
    expect(uiLocale()).toBe("en");
    expect(document.documentElement.lang).toBe("en");
    expect(translate("auth.screen.retry")).toBe("Retry");
  });

  it("the server's value is read but applies nothing; the remover deletes the key", async () => {
    fake.storage.setItem("kavo.ui_locale.v1", "de");
    const { uiLocaleSyncAdapter, uiLocale } = await load();
    uiLocaleSyncAdapter.set("ru");
    uiLocaleSyncAdapter.set({ junk: true });
    expect(fake.storage.getItem("kavo.ui_locale.v1")).toBe("de");
    expect(uiLocale()).toBe("en");
    uiLocaleSyncAdapter.remove();
    expect(fake.storage.getItem("kavo.ui_locale.v1")).toBeNull();
    expect(uiLocaleSyncAdapter.get()).toBe("en");
  });

  it("unreadable or junk storage reads as nothing", async () => {
    const { readStoredUiLocale, clearStoredUiLocale, uiLocaleSyncAdapter } = await load();
    fake.storage.setItem("kavo.ui_locale.v1", '"ru"');
    expect(readStoredUiLocale()).toBeNull();
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      removeItem: () => {
        throw new Error("denied");
      },
    };
    Object.defineProperty(window, "localStorage", { configurable: true, get: () => broken });
    expect(readStoredUiLocale()).toBeNull();
    expect(uiLocaleSyncAdapter.get()).toBe("en");
    expect(() => clearStoredUiLocale()).not.toThrow();
  });
});

describe("listenUiLocaleChanges", () => {
  let fake: FakeShell;
  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
  });
  afterEach(() => fake.uninstall());

  it("registers once per window and puts the language back on each event", async () => {
    const { listenUiLocaleChanges, setUiLocaleState, uiLocale } = await loadFresh();
    const events = { hasNativeShell, listen: (e: string, h: () => void) => listen(e, h) };
    listenUiLocaleChanges(events);
    listenUiLocaleChanges(events);
    await vi.waitFor(() => expect(fake.listenerCount("main", "kavo://ui-locale")).toBe(1));
    setUiLocaleState("ru");
    document.documentElement.lang = "ru";
    await emit("kavo://ui-locale");
    await vi.waitFor(() => expect(document.documentElement.lang).toBe("en"));
    expect(uiLocale()).toBe("en");
  });

  it("outside the shell registers nothing and never throws", async () => {
    fake.uninstall();
    const { listenUiLocaleChanges } = await loadFresh();
    const listenSpy = vi.fn(async () => () => {});
    listenUiLocaleChanges({ hasNativeShell: () => false, listen: listenSpy });
    expect(listenSpy).not.toHaveBeenCalled();
    const failing = { hasNativeShell: () => true, listen: () => Promise.reject("invalid event name") };
    const again = await loadFresh();
    expect(() => again.listenUiLocaleChanges(failing)).not.toThrow();
  });
});
