import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell, rejection } from "./fakeShell";
import { restart } from "./process";

describe("restart", () => {
  let fake: FakeShell;

  beforeEach(() => {
    fake = new FakeShell();
  });
  afterEach(() => fake.uninstall());

  it("asks the shell from the hub and is refused to the overlay", async () => {
    fake.install("main");
    await expect(restart()).resolves.toBeUndefined();
    expect(fake.invokes).toEqual([{ windowLabel: "main", cmd: "plugin:process|restart", args: {} }]);
    fake.install("popup");
    expect(await rejection(restart())).toBe("Command plugin:process|restart not allowed by ACL");
    expect(fake.process.restarts).toBe(1);
  });

  it("rejects outside the shell with the bridge's text", async () => {
    fake.uninstall();
    expect(await rejection(restart())).toBe("native shell unavailable: cannot invoke plugin:process|restart");
  });
});
