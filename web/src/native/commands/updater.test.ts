import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell, rejection } from "../fakeShell";
import { checkUpdate, readDownloadEvent, UPDATE_PROGRESS_EVENT, type UpdateDownloadEvent } from "./updater";

const OFFER = { rid: 3, version: "0.1.0", currentVersion: "0.0.8", body: "Faster answers", date: null };

describe("the updater wrappers", () => {
  let fake: FakeShell;

  beforeEach(() => {
    fake = new FakeShell();
    fake.install("main");
  });
  afterEach(() => fake.uninstall());

  it("checks with the timeout and answers null or the update", async () => {
    fake.handle("plugin:updater|check", () => null);
    expect(await checkUpdate(30000)).toBeNull();
    fake.handle("plugin:updater|check", () => OFFER);
    const update = await checkUpdate(30000);
    expect(update).toMatchObject(OFFER);
    expect(fake.invokes.map((i) => [i.cmd, i.args])).toEqual([
      ["plugin:updater|check", { timeout: 30000 }],
      ["plugin:updater|check", { timeout: 30000 }],
    ]);
  });

  it("rejects answers of the wrong shape and the native failure text", async () => {
    for (const answer of [true, {}, { ...OFFER, rid: -1 }, { ...OFFER, version: 1 }, { ...OFFER, body: 5 }]) {
      fake.handle("plugin:updater|check", () => answer);
      expect(await rejection(checkUpdate(30000))).toBe(
        "unexpected answer of plugin:updater|check: expected null or an update",
      );
    }
    fake.handle("plugin:updater|check", () => {
      throw "update check failed: HTTP 404";
    });
    expect(await rejection(checkUpdate(30000))).toBe("update check failed: HTTP 404");
  });

  it("relays the progress of its own download only, then stops listening", async () => {
    fake.handle("plugin:updater|check", () => OFFER);
    fake.handle("plugin:updater|download_and_install", async (args) => {
      expect(args).toEqual({ rid: 3 });
      await fake.emitFromNative(UPDATE_PROGRESS_EVENT, { rid: 3, event: "Started", data: { contentLength: 10 } }, "main");
      await fake.emitFromNative(UPDATE_PROGRESS_EVENT, { rid: 9, event: "Progress", data: { chunkLength: 4 } }, "main");
      await fake.emitFromNative(UPDATE_PROGRESS_EVENT, { rid: 3, event: "Progress", data: { chunkLength: 10 } }, "main");
      await fake.emitFromNative(UPDATE_PROGRESS_EVENT, { rid: 3, event: "Finished" }, "main");
      return null;
    });
    const update = (await checkUpdate(30000))!;
    const seen: UpdateDownloadEvent[] = [];
    await update.downloadAndInstall((e) => seen.push(e));
    expect(seen).toEqual([
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 10 } },
      { event: "Finished" },
    ]);
    expect(fake.listenerCount("main", UPDATE_PROGRESS_EVENT)).toBe(0);
  });

  it("stops listening when the install fails, and closes through the resources component", async () => {
    fake.handle("plugin:updater|check", () => OFFER);
    fake.handle("plugin:updater|download_and_install", () => {
      throw "update refused: signature does not match the update";
    });
    fake.handle("plugin:resources|close", () => null);
    const update = (await checkUpdate(30000))!;
    expect(await rejection(update.downloadAndInstall())).toBe("update refused: signature does not match the update");
    expect(fake.listenerCount("main", UPDATE_PROGRESS_EVENT)).toBe(0);
    await update.close();
    expect(fake.invokes.at(-1)).toEqual({ windowLabel: "main", cmd: "plugin:resources|close", args: { rid: 3 } });
  });

  it("is the hub's alone", async () => {
    fake.install("popup");
    expect(await rejection(checkUpdate(30000))).toBe("Command plugin:updater|check not allowed by ACL");
  });

  it("reads progress payloads strictly", () => {
    expect(readDownloadEvent({ rid: 1, event: "Started", data: {} }, 1)).toEqual({ event: "Started", data: {} });
    for (const bad of [
      null,
      { rid: 2, event: "Finished" },
      { rid: 1, event: "Started" },
      { rid: 1, event: "Started", data: { contentLength: -1 } },
      { rid: 1, event: "Progress", data: { chunkLength: 1.5 } },
      { rid: 1, event: "Done" },
    ])
      expect(readDownloadEvent(bad, 1)).toBeUndefined();
  });
});
