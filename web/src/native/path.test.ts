import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell, rejection } from "./fakeShell";
import {
  appDataDir,
  basename,
  convertFileSrc,
  dirname,
  extname,
  isAbsolute,
  join,
  normalize,
  resolveDirectory,
  resourceDir,
  resourceFileSrc,
  type BaseDirectory,
} from "./path";

describe("paths inside the shell", () => {
  let fake: FakeShell;

  beforeEach(() => {
    fake = new FakeShell();
    fake.install("popup");
  });
  afterEach(() => fake.uninstall());

  it("resolves the base folders", async () => {
    const data = fake.paths.appDataDir;
    const cases: Array<[BaseDirectory, string]> = [
      ["appData", data],
      ["appConfig", data],
      ["appLocalData", data],
      ["appCache", data],
      ["resource", fake.paths.resourceDir],
    ];
    for (const [dir, path] of cases) await expect(resolveDirectory(dir)).resolves.toBe(path);
    await expect(appDataDir()).resolves.toBe(data);
    await expect(resourceDir()).resolves.toBe("/opt/kavomate");
    expect(fake.invokes[0]).toEqual({ windowLabel: "popup", cmd: "plugin:path|resolve_directory", args: { directory: "appData" } });
    expect(await rejection(resolveDirectory("home" as BaseDirectory))).toBe("unknown base directory home");
  });

  // The native side's answers, taken from std::filesystem (libstdc++ 12).
  it("answers the lexical operations as the native side does", async () => {
    const cases: Array<[path: string, base: string, dir: string, ext: string, absolute: boolean, normal: string]> = [
      ["", "", "", "", false, ""],
      ["/", "", "/", "", true, "/"],
      ["a", "a", "", "", false, "a"],
      ["/a", "a", "/", "", true, "/a"],
      ["/a/b/", "", "/a/b", "", true, "/a/b/"],
      ["a/b//", "", "a/b", "", false, "a/b/"],
      ["/a/./b/../c", "c", "/a/./b/..", "", true, "/a/c"],
      ["a/.", ".", "a", "", false, "a/"],
      [".", ".", "", "", false, "."],
      ["../", "", "..", "", false, ".."],
      ["a/..", "..", "a", "", false, "."],
      ["a/b/..", "..", "a/b", "", false, "a/"],
      ["/..", "..", "/", "", true, "/"],
      ["/../a", "a", "/..", "", true, "/a"],
      ["a/../..", "..", "a/..", "", false, ".."],
      ["foo/.///bar/../", "", "foo/.///bar/..", "", false, "foo/"],
      ["./a", "a", ".", "", false, "a"],
      ["/a/b/c.tar.gz", "c.tar.gz", "/a/b", "gz", true, "/a/b/c.tar.gz"],
      [".bashrc", ".bashrc", "", "", false, ".bashrc"],
      ["a.", "a.", "", "", false, "a."],
      ["/x/.hidden.png", ".hidden.png", "/x", "png", true, "/x/.hidden.png"],
      ["a/..b", "..b", "a", "b", false, "a/..b"],
      ["...", "...", "", "", false, "..."],
    ];
    for (const [path, base, dir, ext, absolute, normal] of cases) {
      const got = await Promise.all([basename(path), dirname(path), extname(path), isAbsolute(path), normalize(path)]);
      expect(got, JSON.stringify(path)).toEqual([base, dir, ext, absolute, normal]);
    }
  });

  it("joins as the native side does", async () => {
    const cases: Array<[string[], string]> = [
      [["/data", "kavo-auth.stronghold"], "/data/kavo-auth.stronghold"],
      [["/data/", "x"], "/data/x"],
      [["a", "/b", "c"], "/b/c"],
      [["a", ""], "a/"],
      [["", "a"], "a"],
      [[], ""],
      [["/res", "../etc/passwd"], "/etc/passwd"],
      [["a", "./b/", "../c"], "a/c"],
      [["/a", "b//c/"], "/a/b/c/"],
    ];
    for (const [parts, joined] of cases) await expect(join(...parts), JSON.stringify(parts)).resolves.toBe(joined);
    expect(fake.invokes[0]!.args).toEqual({ paths: ["/data", "kavo-auth.stronghold"] });
  });

  it("turns a resource into the file scheme's address", async () => {
    await expect(resourceFileSrc("assets/overlay/cat/idle.gif")).resolves.toBe(
      "kavo-file://localhost/opt/kavomate/assets/overlay/cat/idle.gif",
    );
    fake.paths.resourceDir = "/home/player/Kavo Mate";
    await expect(resourceFileSrc("assets/overlay/cat/#1.gif")).resolves.toBe(
      "kavo-file://localhost/home/player/Kavo%20Mate/assets/overlay/cat/%231.gif",
    );
    expect(convertFileSrc(`${fake.paths.appDataDir}/game-visuals/a.png`)).toBe(
      "kavo-file://localhost/home/player/.local/share/com.kavomate.shell/game-visuals/a.png",
    );
  });

  it("rejects an answer of the wrong shape", async () => {
    const cases: Array<{ cmd: string; answer: unknown; call: () => Promise<unknown>; expected: string }> = [
      { cmd: "join", answer: 5, call: () => join("a", "b"), expected: "a path text" },
      { cmd: "resolve_directory", answer: null, call: () => appDataDir(), expected: "a path text" },
      { cmd: "basename", answer: ["a"], call: () => basename("/a"), expected: "a path text" },
      { cmd: "is_absolute", answer: "true", call: () => isAbsolute("/a"), expected: "a boolean" },
    ];
    for (const c of cases) {
      fake.handle(`plugin:path|${c.cmd}`, () => c.answer);
      expect(await rejection(c.call())).toBe(`unexpected answer of plugin:path|${c.cmd}: expected ${c.expected}`);
    }
  });
});

describe("paths outside the shell", () => {
  it("reject with the bridge's text and have no file addresses", async () => {
    delete window.__KAVO_SHELL__;
    expect(await rejection(join("a", "b"))).toBe("native shell unavailable: cannot invoke plugin:path|join");
    await expect(resourceFileSrc("assets/overlay/cat/idle.gif")).resolves.toBeNull();
  });
});
