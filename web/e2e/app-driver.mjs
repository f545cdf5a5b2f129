// The real program under a private Xvfb, signed in against the loopback fake backend and
// driven over WebKitWebDriver: what the screenshot walk needs to reach every screen.
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const topDir = resolve(fileURLToPath(new URL("../..", import.meta.url)));
export const HUB_URL = "kavo://localhost/index.html?mode=hub";
export const OVERLAY_URL = "kavo://localhost/index.html?mode=overlay";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, probe, timeoutMs = 30_000) {
  const until = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > until) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await sleep(100);
  }
}

export async function freePort() {
  const s = createServer();
  await new Promise((r) => s.listen(0, "127.0.0.1", r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

function portFree(port) {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.once("error", () => resolve(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => resolve(true)));
  });
}

function start(cmd, args, options = {}) {
  const child = spawn(cmd, args, { detached: true, stdio: ["ignore", "ignore", "pipe"], ...options });
  let stderr = "";
  child.stderr?.on("data", (d) => (stderr = (stderr + d).slice(-8000)));
  child.on("error", (e) => (stderr += String(e)));
  return {
    child,
    stderr: () => stderr,
    stop() {
      if (child.exitCode === null && child.signalCode === null) {
        try {
          process.kill(-child.pid, "SIGTERM");
        } catch {}
      }
    },
  };
}

async function startXvfb(width, height) {
  const xvfb = start("Xvfb", ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let text = "";
  xvfb.child.stdio[3].on("data", (d) => (text += d));
  const display = await waitFor("Xvfb", () => (/^\d+\n/.test(text) ? `:${text.trim()}` : null), 15_000);
  return { ...xvfb, display };
}

export class WebDriver {
  constructor(port) {
    this.base = `http://127.0.0.1:${port}`;
  }
  async raw(method, path, body) {
    const r = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(120_000),
    });
    const json = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(json.value)}`);
    return json.value;
  }
  call(method, path, body) {
    return this.raw(method, `/session/${this.session}${path}`, method === "GET" ? undefined : (body ?? {}));
  }
  async attach() {
    const value = await this.raw("POST", "/session", { capabilities: {} });
    this.session = value.sessionId;
  }
  run(script, ...args) {
    return this.call("POST", "/execute/sync", { script, args });
  }
  /** `script` ends by calling done(value). */
  runAsync(script, ...args) {
    return this.call("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];\n${script}`,
      args,
    });
  }
  async findPage(url) {
    for (const handle of await this.call("GET", "/window/handles")) {
      await this.call("POST", "/window", { handle });
      if ((await this.run("return location.href;")) === url) return handle;
    }
    return null;
  }
  async screenshot() {
    return Buffer.from(await this.call("GET", "/screenshot"), "base64");
  }
  async end() {
    if (this.session) await this.raw("DELETE", `/session/${this.session}`).catch(() => {});
    this.session = undefined;
  }
}

// A Steam library of a few installed games, for the home grid and the game profiles.
const STEAM_GAMES = [
  [620, "Portal 2"],
  [1145360, "Hades"],
  [413150, "Stardew Valley"],
  [588650, "Dead Cells"],
  [504230, "Celeste"],
  [753640, "Outer Wilds"],
  [1092790, "Inscryption"],
];

function seedSteamLibrary(home) {
  const apps = join(home, ".steam", "steam", "steamapps");
  for (const [id, name] of STEAM_GAMES) {
    mkdirSync(join(apps, "common", name), { recursive: true });
    writeFileSync(
      join(apps, `appmanifest_${id}.acf`),
      `"AppState"\n{\n\t"appid"\t\t"${id}"\n\t"name"\t\t"${name}"\n\t"installdir"\t\t"${name}"\n}\n`,
    );
  }
}

/** The signed-in program: `open()` starts everything, `close()` stops it. */
export class SignedInApp {
  constructor({ binary, settings, screen = [1920, 1080], steam = false }) {
    this.binary = binary;
    this.steam = steam;
    this.settings = settings;
    this.screen = screen;
    this.stops = [];
  }

  env(extra = {}) {
    return {
      ...process.env,
      DISPLAY: this.display,
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, "data"),
      XDG_CONFIG_HOME: join(this.home, "config"),
      XDG_CACHE_HOME: join(this.home, "cache"),
      XDG_RUNTIME_DIR: join(this.home, "runtime"),
      PATH: `${join(this.home, "bin")}:${process.env.PATH ?? "/usr/bin:/bin"}`,
      XDG_DATA_DIRS: `${join(this.home, "share")}:${process.env.XDG_DATA_DIRS || "/usr/local/share:/usr/share"}`,
      ...extra,
    };
  }

  /** The addresses the stand-in opener was asked to open. */
  opened() {
    const log = join(this.home, "opened.log");
    return existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : [];
  }

  async open() {
    // The build's backend address is fixed: another signed-in run on this machine may hold it for a while.
    const backendPort = Number(new URL(JSON.parse(readFileSync(this.settings, "utf8")).backend_base_url).port);
    await waitFor(`the backend port ${backendPort} to be free`, () => portFree(backendPort), 600_000);
    const xvfb = await startXvfb(...this.screen);
    this.stops.push(() => xvfb.stop());
    this.display = xvfb.display;
    this.home = mkdtempSync(join(tmpdir(), "kavo-walk-"));
    this.stops.push(() => rmSync(this.home, { recursive: true, force: true }));
    mkdirSync(join(this.home, "runtime"), { recursive: true, mode: 0o700 });
    mkdirSync(join(this.home, "bin"), { recursive: true });
    const opener = join(this.home, "bin", "xdg-open");
    writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${join(this.home, "opened.log")}"\n`);
    chmodSync(opener, 0o700);
    // The desktop's default application for web and mail links is that stand-in.
    const apps = join(this.home, "share", "applications");
    mkdirSync(apps, { recursive: true });
    writeFileSync(
      join(apps, "kavo-walk-browser.desktop"),
      `[Desktop Entry]\nType=Application\nName=Walk browser\nExec=${opener} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n`,
    );
    writeFileSync(
      join(apps, "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/http=kavo-walk-browser.desktop\nx-scheme-handler/https=kavo-walk-browser.desktop\nx-scheme-handler/mailto=kavo-walk-browser.desktop\n",
    );

    if (this.steam) seedSteamLibrary(this.home);

    const inspector = await freePort();
    const launcher = join(topDir, "web", "test-backend", "start.mjs");
    const app = start("node", [launcher, "--settings", this.settings, "--", this.binary, "--automation"], {
      env: this.env({ WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` }),
    });
    this.app = app;
    this.stops.push(() => app.stop());
    const schemeEntry = join(this.home, "data", "applications", "com.kavomate.shell.kavomate-handler.desktop");
    await waitFor("the program to set up", () => {
      if (app.child.exitCode !== null) throw new Error(`the program ended: ${app.stderr()}`);
      return existsSync(schemeEntry);
    }, 90_000);

    const port = await freePort();
    const driver = start("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1", `--target=127.0.0.1:${inspector}`], {
      env: this.env({ WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` }),
    });
    this.stops.push(() => driver.stop());
    this.wd = new WebDriver(port);
    await waitFor("WebKitWebDriver", () => this.wd.raw("GET", "/status").then(() => true), 30_000);
    await this.wd.attach();
    await waitFor("the hub page", () => this.wd.findPage(HUB_URL), 60_000);
    await waitFor("the sign-in screen", () => this.wd.run("return document.querySelector('[data-kavo-screen=\"sign-in\"]') !== null;"), 60_000);
    await this.signIn();
  }

  // The sign-in button opens the fake backend's login page; its deep link comes back through a second start.
  async signIn() {
    const before = this.opened().length;
    await this.wd.run("document.querySelector('[data-kavo-screen=\"sign-in\"] .kavo-auth-cta').click();");
    const login = await waitFor("the login page", () =>
      this.opened().slice(before).map((line) => /^https?:\/\/[^/?]+(\/desktop-login\?state=[0-9a-f]{64})$/.exec(line)).find(Boolean),
    );
    const backend = JSON.parse(readFileSync(this.settings, "utf8")).backend_base_url.replace(/\/$/, "");
    const page = await (await fetch(backend + login[1])).text();
    const link = /href="(kavomate:\/\/auth\/callback\?ticket=[0-9a-z-]+&state=[0-9a-f]{64})"/.exec(page);
    if (!link) throw new Error("no deep link on the login page");
    const second = spawnSync(this.binary, [link[1].replaceAll("&amp;", "&")], { env: this.env(), timeout: 60_000 });
    if (second.status !== 0) throw new Error(`the second start failed: ${second.stderr}`);
    await waitFor("the signed-in hub", () => this.wd.findPage(HUB_URL).then(() => this.wd.run("return document.querySelector('[data-kavo-root=\"hub\"]') !== null && document.querySelector('.kavo-splash-stage') === null;")), 90_000);
  }

  /** A new session after the driver dropped the last one, on the signed-in hub again. */
  async reattach() {
    await this.wd.end();
    await waitFor("a new session", () => this.wd.attach().then(() => true), 60_000);
    await waitFor("the signed-in hub", () => this.wd.findPage(HUB_URL).then((h) => h && this.wd.run("return document.querySelector('[data-kavo-root=\"hub\"]') !== null && document.querySelector('.kavo-splash-stage') === null;")), 90_000);
  }

  /** Resizes the window of the page now driven (its outer size, in pixels). */
  async resize(width, height) {
    await this.wd.call("POST", "/window/rect", { x: 0, y: 0, width, height });
    await waitFor(`a ${width} x ${height} window`, () =>
      this.wd.run("return [innerWidth, innerHeight];").then(([w, h]) => Math.abs(w - width) <= 2 && Math.abs(h - height) <= 40),
    );
  }

  async close() {
    await this.wd?.end();
    for (const stop of this.stops.reverse()) {
      try {
        stop();
      } catch {}
    }
  }
}
