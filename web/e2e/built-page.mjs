// The built page (dist/) in a real browser engine: WebKit's MiniBrowser, driven
// through WebKitWebDriver under a private Xvfb, loads the page from a local
// static server as a plain browser would (no desktop shell). Checks the build
// output the embedded asset table is made from, then the start-up of both roles.
// `npm run e2e` checks the existing dist/, `npm run e2e -- <folder>` another
// build output (scripts/test passes its build folder's web-dist);
// `npm run e2e:build` builds dist/ first.
import { spawn } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { readdir, readFile } from "node:fs/promises";
import { createServer as createHttpServer } from "node:http";
import { createServer as createNetServer } from "node:net";
import { extname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const dist = process.argv[2] ? resolve(process.argv[2]) + sep : fileURLToPath(new URL("../dist/", import.meta.url));
if (!existsSync(join(dist, "index.html"))) {
  console.error(`e2e: ${dist}index.html is missing; build the page first (npm run build), or run npm run e2e:build`);
  process.exit(1);
}
const deadline = Date.now() + 120_000;

let passed = 0;
let failed = 0;
function check(name, ok, detail = "") {
  if (ok) {
    passed++;
    console.log(`ok - ${name}`);
  } else {
    failed++;
    console.log(`not ok - ${name}${detail ? `: ${detail}` : ""}`);
  }
}

async function waitFor(what, probe, timeoutMs) {
  const until = Math.min(Date.now() + timeoutMs, deadline);
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > until) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// --- the build output ------------------------------------------------------

async function filesUnder(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile()) out.push(relative(dist, join(entry.parentPath, entry.name)).split(sep).join("/"));
  }
  return out.sort();
}

async function checkBuildOutput() {
  const files = await filesUnder(dist);
  check(
    "dist holds index.html at its root and everything else under assets/",
    files.includes("index.html") && files.every((f) => f === "index.html" || f.startsWith("assets/")),
    files.join(", "),
  );

  const html = await readFile(join(dist, "index.html"), "utf8");
  const scripts = [...html.matchAll(/<script\b([^>]*)>/g)].map((m) => m[1]);
  const modules = scripts.filter((a) => /\btype="module"/.test(a) && /\bcrossorigin\b/.test(a));
  const scriptSrc = modules.length === 1 ? /\bsrc="([^"]+)"/.exec(modules[0])?.[1] : undefined;
  check(
    "one module script with crossorigin under /assets/, no inline script",
    scripts.length === 1 && /^\/assets\/[^/]+\.js$/.test(scriptSrc ?? "") && files.includes(scriptSrc.slice(1)),
    scripts.join(" | "),
  );
  const links = [...html.matchAll(/<link\b([^>]*)>/g)].map((m) => m[1]).filter((a) => /rel="stylesheet"/.test(a));
  const cssHref = links.length === 1 && /\bcrossorigin\b/.test(links[0]) ? /\bhref="([^"]+)"/.exec(links[0])?.[1] : undefined;
  check(
    "one stylesheet with crossorigin under /assets/",
    /^\/assets\/[^/]+\.css$/.test(cssHref ?? "") && files.includes(cssHref.slice(1)),
    links.join(" | "),
  );
  check("no content security policy in the page", !/content-security-policy/i.test(html));
  check(
    'the page: lang "en", title "Kavo", a body with only the empty root',
    /<html lang="en">/.test(html) &&
      /<title>Kavo<\/title>/.test(html) &&
      /<body>\s*<div id="root"><\/div>\s*<\/body>/.test(html),
  );
}

// --- peers: static server, Xvfb, WebKitWebDriver ----------------------------

const contentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".gif": "image/gif",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
};

async function serveDist() {
  const server = createHttpServer(async (req, res) => {
    try {
      const path = decodeURIComponent(new URL(req.url ?? "/", "http://localhost").pathname);
      const file = resolve(dist, "." + (path === "/" ? "/index.html" : path));
      if (!file.startsWith(dist)) throw new Error("outside dist");
      const body = await readFile(file);
      res.writeHead(200, { "content-type": contentTypes[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return server;
}

async function freePort() {
  const s = createNetServer();
  await new Promise((r) => s.listen(0, "127.0.0.1", r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

// Each child leads its own process group, so the browser the driver starts ends with it.
function start(cmd, args, options = {}) {
  const child = spawn(cmd, args, { detached: true, stdio: ["ignore", "ignore", "pipe"], ...options });
  let stderr = "";
  child.stderr?.on("data", (d) => (stderr = (stderr + d).slice(-4000)));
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

async function startXvfb() {
  const xvfb = start("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let text = "";
  xvfb.child.stdio[3].on("data", (d) => (text += d));
  const display = await waitFor("Xvfb", () => (/^\d+\n/.test(text) ? `:${text.trim()}` : null), 15_000).catch(
    (e) => {
      throw new Error(`${e.message}\n${xvfb.stderr()}`);
    },
  );
  return { ...xvfb, display };
}

function browserBinary() {
  const candidates = readdirSync("/usr/lib").map((d) => `/usr/lib/${d}/webkit2gtk-4.1/MiniBrowser`);
  const found = [...candidates, "/usr/libexec/webkit2gtk-4.1/MiniBrowser"].find((p) => existsSync(p));
  if (!found) throw new Error("MiniBrowser of WebKitGTK 4.1 not found (package libwebkit2gtk-4.1-0)");
  return found;
}

class WebDriver {
  constructor(port) {
    this.base = `http://127.0.0.1:${port}`;
  }
  async call(method, path, body) {
    const r = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60_000),
    });
    const json = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(json.value)}`);
    return json.value;
  }
  async open(binary) {
    const value = await this.call("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
    });
    this.session = value.sessionId;
  }
  go(url) {
    return this.call("POST", `/session/${this.session}/url`, { url });
  }
  run(script) {
    return this.call("POST", `/session/${this.session}/execute/sync`, { script, args: [] });
  }
  async close() {
    if (this.session) await this.call("DELETE", `/session/${this.session}`).catch(() => {});
  }
}

// --- the page in the browser ----------------------------------------------

const readHub = `
  const html = document.documentElement;
  const stage = document.querySelector('[role="status"]');
  const mark = stage && stage.firstElementChild;
  const orb = mark && mark.querySelector("svg.ko-orb");
  return {
    title: document.title,
    lang: html.lang,
    skin: html.getAttribute("data-skin"),
    mode: html.getAttribute("data-kavo-mode"),
    shell: typeof window.__KAVO_SHELL__,
    stageClass: stage && stage.className,
    stageLabel: stage && stage.getAttribute("aria-label"),
    stagePosition: stage && getComputedStyle(stage).position,
    markClass: mark && mark.getAttribute("class"),
    orbSize: orb && [getComputedStyle(orb).width, getComputedStyle(orb).height],
    thinkingDots: orb ? orb.querySelectorAll(".ko-thinking-dot").length : 0,
    loading: document.body.textContent.includes("Loading\\u2026"),
    signIn: document.querySelector('[data-kavo-screen="sign-in"]') !== null,
  };`;

const readOverlay = `
  const html = document.documentElement;
  const root = document.getElementById("root");
  return {
    mode: html.getAttribute("data-kavo-mode"),
    skin: html.getAttribute("data-skin"),
    lang: html.lang,
    status: document.querySelector('[role="status"]') !== null,
    children: root ? [...root.children].map((c) => c.className) : null,
    background: getComputedStyle(document.body).backgroundColor,
  };`;

async function checkPage(wd, origin) {
  await wd.go(`${origin}/index.html?mode=hub`);
  const hub = await waitFor("the hub to render", async () => {
    const v = await wd.run(readHub);
    return v.stageClass ? v : null;
  }, 15_000);
  check(
    "hub: title, lang, skin, no overlay mark, no shell",
    hub.title === "Kavo" && hub.lang === "en" && hub.skin === "old" && hub.mode === null && hub.shell === "undefined",
    JSON.stringify(hub),
  );
  check(
    "hub: the splash starts in its first phase with its label",
    hub.stageClass === "kavo-splash-stage kavo-splash-stage--in" &&
      hub.markClass === "kavo-splash-mark kavo-splash-mark--in" &&
      hub.stageLabel === "Kavo loading",
    JSON.stringify(hub),
  );
  check("hub: the stylesheet applies (the splash is fixed over the page)", hub.stagePosition === "fixed", hub.stagePosition);
  check(
    "hub: the thinking orb is drawn at 120 px",
    hub.orbSize?.[0] === "120px" && hub.orbSize?.[1] === "120px" && hub.thinkingDots === 3,
    JSON.stringify(hub.orbSize),
  );
  check("hub: the loading line or the sign-in screen shows behind the splash", hub.loading || hub.signIn);
  const signIn = await waitFor("the sign-in screen", async () => {
    const v = await wd.run(readHub);
    return v.signIn ? v : null;
  }, 10_000).catch(() => ({ signIn: false }));
  check("hub: the sign-in screen stands behind the splash", signIn.signIn);
  const loop = await waitFor("the splash loop", async () => {
    const v = await wd.run(readHub);
    return v.stageClass !== hub.stageClass ? v : null;
  }, 6_000).catch((e) => ({ stageClass: String(e) }));
  check(
    "hub: the splash moves on to its loop",
    loop.stageClass === "kavo-splash-stage kavo-splash-stage--loop",
    loop.stageClass,
  );

  await wd.go(`${origin}/index.html?mode=overlay`);
  const overlay = await waitFor("the overlay to render", async () => {
    const v = await wd.run(readOverlay);
    return v.children && v.children.length > 0 ? v : null;
  }, 15_000);
  check(
    "overlay: marked, transparent, only the overlay stage",
    overlay.mode === "overlay" &&
      overlay.skin === "old" &&
      overlay.lang === "en" &&
      !overlay.status &&
      overlay.children.join() === "concept-overlay-stage" &&
      overlay.background === "rgba(0, 0, 0, 0)",
    JSON.stringify(overlay),
  );
}

// --- run -----------------------------------------------------------------

const cleanups = [];
const guard = setTimeout(() => {
  console.log("not ok - the run took longer than 120 s");
  for (const c of cleanups.reverse()) c();
  process.exit(1);
}, deadline - Date.now());

try {
  await checkBuildOutput();
  const server = await serveDist();
  cleanups.push(() => server.close());
  const origin = `http://127.0.0.1:${server.address().port}`;

  const xvfb = await startXvfb();
  cleanups.push(() => xvfb.stop());
  const port = await freePort();
  const driver = start("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, DISPLAY: xvfb.display },
  });
  cleanups.push(() => driver.stop());
  const wd = new WebDriver(port);
  await waitFor("WebKitWebDriver", () => wd.call("GET", "/status").then((v) => v.ready), 15_000).catch((e) => {
    throw new Error(`${e.message}\n${driver.stderr()}`);
  });
  await wd.open(browserBinary());
  try {
    await checkPage(wd, origin);
  } finally {
    await wd.close();
  }
} catch (e) {
  check("the run completes", false, e instanceof Error ? e.message : String(e));
} finally {
  clearTimeout(guard);
  for (const c of cleanups.reverse()) c();
}

console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed > 0 ? 1 : 0;
