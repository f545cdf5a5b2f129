// Pictures of every screen and dialog of the hub and the overlay, in both skins, at the hub's
// smallest size and at full HD: the real program under a private Xvfb, signed in against the
// fake backend, walked through its own screens. It compares nothing; look at the pictures.
//
//   node web/e2e/screens-walk.mjs OUT_DIR [--binary PATH] [--settings FILE] [--only NAME,...]
//
// PATH defaults to build-signin/kavomate (a build with the test sign-in, see scripts/test),
// FILE to web/test-backend/build-settings.test.json. Pictures are OUT_DIR/<skin>-<w>x<h>-<step>.png.
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { HUB_URL, OVERLAY_URL, SignedInApp, sleep, topDir, waitFor } from "./app-driver.mjs";

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return at >= 0 ? argv.splice(at, 2)[1] : fallback;
};
const binary = resolve(option("--binary", join(topDir, "build-signin", "kavomate")));
const settings = resolve(option("--settings", join(topDir, "web", "test-backend", "build-settings.test.json")));
const only = option("--only", "")
  .split(",")
  .filter(Boolean);
if (argv.length !== 1) {
  console.error("usage: node web/e2e/screens-walk.mjs OUT_DIR [--binary PATH] [--settings FILE] [--only NAME,...]");
  process.exit(2);
}
const out = resolve(argv[0]);
mkdirSync(out, { recursive: true });

const SIZES = [
  [1120, 720],
  [1920, 1080],
];
const SKINS = ["old", "kavo"];

// Page helpers, defined once per page load.
const HELPERS = `
  window.__walk = window.__walk || {
    q: (sel, text) => [...document.querySelectorAll(sel)].find((e) => text === undefined || (e.getAttribute("aria-label") || e.textContent || "").trim().startsWith(text)),
    click(sel, text) {
      const el = this.q(sel, text);
      if (!el) throw new Error("nothing to click: " + sel + (text ? " " + text : ""));
      el.scrollIntoView({ block: "center" });
      el.click();
      return true;
    },
    type(sel, value) {
      const el = document.querySelector(sel);
      if (!el) throw new Error("no field " + sel);
      el.focus();
      const set = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value").set;
      set.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));
      return true;
    },
    escape() {
      const target = document.activeElement || document.body;
      target.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true }));
      document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      return true;
    },
  };
  return true;`;

async function page(wd, script, ...args) {
  await wd.run(HELPERS);
  return wd.run(script, ...args);
}

async function until(wd, what, script, ms = 15_000) {
  await wd.run(HELPERS);
  return waitFor(what, () => wd.run(script), ms);
}

// Closes whatever floats above the screen.
async function closeLayers(wd) {
  for (let i = 0; i < 3; i++) {
    const open = await page(wd, "return document.querySelector('.kavo-modal-backdrop, .kavo-popover, [role=menu]') !== null;");
    if (!open) return;
    await page(wd, "return __walk.escape();");
    await sleep(150);
  }
}

// Back from the workspace (it takes the whole window) to the hub's own sidebar.
async function hubFrame(wd) {
  await closeLayers(wd);
  for (let i = 0; i < 3; i++) {
    if (await page(wd, "return __walk.q('.concept-nav-item', 'Home') !== undefined;")) return;
    await page(wd, "const back = __walk.q('button', 'Back'); back?.click(); return !!back;");
    await sleep(400);
  }
}

async function nav(wd, label) {
  await hubFrame(wd);
  await page(wd, "return __walk.click('.concept-nav-item', arguments[0]);", label);
}

const home = async (wd) => {
  await nav(wd, "Home");
  await until(wd, "home", "return document.querySelector('[data-testid=home-screen]') !== null;");
};

// Each step brings the hub (or the overlay) to one screen or dialog; `shots` names the pictures.
const STEPS = [
  { name: "home", run: home },
  {
    name: "home-search",
    run: async (wd) => {
      await home(wd);
      await page(wd, "return __walk.click('button', 'Add game');");
      await page(wd, "return __walk.type('#games-search-input', 'elden');");
      await until(wd, "search results", "return document.querySelector('[data-testid=home-search-panel]')?.textContent.includes('Elden Ring');");
    },
  },
  {
    name: "home-game-menu",
    run: async (wd) => {
      await home(wd);
      await page(wd, "return __walk.click('.home-card__menu');");
      await until(wd, "the actions menu", "return document.querySelector('[role=menu]') !== null;");
    },
  },
  {
    name: "home-rename",
    run: async (wd) => {
      await home(wd);
      await page(wd, "return __walk.click('.home-card__menu');");
      await until(wd, "the actions menu", "return document.querySelector('[role=menu]') !== null;");
      await page(wd, "return __walk.click('[role=menuitem]', 'Rename');");
      await until(wd, "the rename popover", "return document.querySelector('.concept-rename-popover') !== null;");
    },
  },
  {
    name: "home-visuals",
    run: async (wd) => {
      await home(wd);
      await page(wd, "return __walk.click('.home-card__menu');");
      await until(wd, "the actions menu", "return document.querySelector('[role=menu]') !== null;");
      await page(wd, "return __walk.click('[role=menuitem]', 'Change art');");
      await until(wd, "the visuals picker", "return document.querySelector('.visuals-picker') !== null;");
    },
  },
  {
    name: "game-profile",
    tabs: true,
    run: async (wd) => {
      await home(wd);
      await page(wd, "return __walk.click('.home-card__art');");
      await until(wd, "the game profile", "return document.querySelector('[role=tablist]') !== null;");
    },
  },
  {
    name: "workspace",
    run: async (wd) => {
      await nav(wd, "Open Kavo chat");
      await until(wd, "the workspace", "return document.querySelector('.kavo-ws, [class*=kavo-ws]') !== null;");
      await sleep(500);
    },
  },
  {
    name: "workspace-answer",
    run: async (wd) => {
      await nav(wd, "Open Kavo chat");
      await until(wd, "the composer", "return document.querySelector('textarea') !== null;");
      await page(wd, "return __walk.type('textarea', 'Where do I find the first boss?');");
      await page(wd, "const t = document.querySelector('textarea'); t.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', code: 'Enter', bubbles: true})); return true;");
      await sleep(4000);
    },
  },
  {
    name: "workspace-agent-settings",
    run: async (wd) => {
      await nav(wd, "Open Kavo chat");
      await until(wd, "the workspace", "return document.querySelector('[aria-label=\"Kavo agent settings\"]') !== null;");
      await page(wd, "return __walk.click('[aria-label=\"Kavo agent settings\"]');");
      await sleep(500);
    },
  },
  {
    name: "session-menu",
    run: async (wd) => {
      await hubFrame(wd);
      await page(wd, "const row = document.querySelector('.concept-tree-session-row'); const r = row.getBoundingClientRect(); row.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: r.left + 40, clientY: r.top + 10})); return true;");
      await until(wd, "the session menu", "return document.querySelector('.concept-context-menu') !== null;");
    },
  },
  {
    name: "agents",
    run: async (wd) => {
      await nav(wd, "Agents");
      await sleep(1000);
    },
  },
  {
    name: "agents-editor",
    tabs: true,
    run: async (wd) => {
      await nav(wd, "Agents");
      await sleep(500);
      await page(wd, "const rows = [...document.querySelectorAll('[class*=agents-rail] button, [class*=agents-list] button')]; rows[1]?.click(); return rows.length;");
      await sleep(800);
    },
  },
  {
    name: "agents-create",
    run: async (wd) => {
      await nav(wd, "Agents");
      await sleep(500);
      await page(wd, "return __walk.click('button', 'Create');");
      await until(wd, "the create dialog", "return document.querySelector('[role=dialog]') !== null;");
    },
  },
  {
    name: "profile-menu",
    scroll: ".profile-popover, .kavo-popover, [role=dialog]",
    run: async (wd) => {
      await hubFrame(wd);
      await page(wd, "return __walk.click('.profile-menu-trigger');");
      await sleep(500);
    },
  },
  {
    name: "upgrade",
    run: async (wd) => {
      await hubFrame(wd);
      await page(wd, "return __walk.click('.billing-upgrade-button');");
      await until(wd, "the plan picker", "return document.querySelector('.billing-modal') !== null;");
      await sleep(800);
    },
  },
  { name: "overlay", overlay: true },
];

// Text on the screen whose colour against its nearest solid background is below 4.5:1 (WCAG AA
// for body text); backgrounds drawn by images or gradients only are skipped.
const LOW_CONTRAST = `
  const rgba = (text) => { const m = (text.match(/[\\d.]+/g) || []).map(Number); if (text.startsWith('color(')) for (let i = 0; i < 3; i++) m[i] *= 255; return m.length ? m.concat([1]).slice(0, 4) : [0, 0, 0, 0]; };
  const lum = ([r, g, b]) => { const c = [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }); return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; };
  const over = (top, under) => { const a = top[3]; return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat([1]); };
  const backgroundOf = (el) => { const layers = []; for (let e = el; e; e = e.parentElement) { const s = getComputedStyle(e); if (s.backgroundImage !== 'none') return null; const c = rgba(s.backgroundColor); if (c[3] > 0) layers.push(c); if (c[3] >= 1) break; } let bg = [0, 0, 0, 1]; for (const c of layers.reverse()) bg = over(c, bg); return bg; };
  const out = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const text = n.textContent.trim(); const el = n.parentElement;
    if (!text || !el) continue;
    const r = el.getBoundingClientRect(); const s = getComputedStyle(el);
    if (r.width === 0 || r.bottom < 0 || r.top > innerHeight || r.right < 0 || r.left > innerWidth || s.visibility === 'hidden') continue;
    let op = 1; for (let e = el; e; e = e.parentElement) op *= Number(getComputedStyle(e).opacity);
    if (op < 0.3 || el.closest(':disabled, [aria-disabled="true"]')) continue;
    const bg = backgroundOf(el);
    if (!bg) continue; const fg = over([...rgba(s.color).slice(0, 3), rgba(s.color)[3] * op], bg);
    const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x); const ratio = (a + 0.05) / (b + 0.05);
    if (ratio < 4.5) out.push(ratio.toFixed(2) + ' ' + (el.className && typeof el.className === 'string' ? '.' + el.className.split(' ')[0] : el.tagName) + ' "' + text.slice(0, 30) + '"');
  }
  return [...new Set(out)].slice(0, 12);`;

async function shoot(app, file) {
  // A frame or two for a new skin's fonts and a new layer's first paint.
  await sleep(700);
  writeFileSync(join(out, file), await app.wd.screenshot());
  const low = await app.wd.run(LOW_CONTRAST).catch((e) => [String(e)]);
  console.log(low.length ? `${file}  contrast < 4.5: ${low.join("; ")}` : file);
}

async function setSkin(app, skin) {
  await app.wd.findPage(HUB_URL);
  await hubFrame(app.wd);
  await page(app.wd, "return __walk.click('.profile-menu-trigger');");
  await sleep(300);
  await page(app.wd, "return __walk.click('.appearance-option', arguments[0]);", skin === "kavo" ? "Kavo" : "Old Design");
  await until(app.wd, `the ${skin} skin`, "return document.documentElement.dataset.skin === arguments[0];".replace("arguments[0]", JSON.stringify(skin)));
  await closeLayers(app.wd);
}

async function overlayShots(app, prefix) {
  await app.wd.findPage(OVERLAY_URL);
  // The answer card opens with a click on the orb.
  if (await app.wd.run("return document.querySelector('.kavo-overlay-compact') === null;")) {
    await app.wd.run("document.querySelector('.concept-overlay-orb-button')?.click(); return true;");
    await waitFor("the overlay card", () => app.wd.run("return document.querySelector('.kavo-overlay-compact') !== null;"), 10_000).catch(() => {});
  }
  // The overlay's card over a light and a dark game frame, as the page behind it.
  for (const [frame, background] of [
    ["light", "linear-gradient(135deg, #f4f1e8, #d9e4ee 55%, #ffffff)"],
    ["dark", "linear-gradient(135deg, #050608, #1b2130 55%, #0b0b0f)"],
  ]) {
    await app.wd.run(
      "let s = document.getElementById('walk-frame'); if (!s) { s = document.createElement('style'); s.id = 'walk-frame'; document.head.appendChild(s); }" +
        "s.textContent = 'html[data-skin][data-skin] { background: ' + arguments[0] + ' !important; }'; return true;",
      background,
    );
    await sleep(300);
    await shoot(app, `${prefix}-overlay-${frame}.png`);
  }
  await app.wd.run("document.getElementById('walk-frame')?.remove(); return true;");
  await app.wd.findPage(HUB_URL);
}

const app = new SignedInApp({ binary, settings, steam: true });
let failures = 0;
try {
  await app.open();
  for (const skin of SKINS) {
    await setSkin(app, skin);
    for (const [w, h] of SIZES) {
      await app.wd.findPage(HUB_URL);
      await app.resize(w, h);
      const prefix = `${skin}-${w}x${h}`;
      for (const step of STEPS.filter((s) => only.length === 0 || only.includes(s.name))) {
        try {
          if (step.overlay) {
            await overlayShots(app, prefix);
            continue;
          }
          await step.run(app.wd);
          await shoot(app, `${prefix}-${step.name}.png`);
          if (step.scroll) {
            const scrolled = await page(
              app.wd,
              "const el = [...document.querySelectorAll(arguments[0])].find((e) => e.scrollHeight > e.clientHeight + 4); if (!el) return false; el.scrollTop = el.scrollHeight; return true;",
              step.scroll,
            );
            if (scrolled) await shoot(app, `${prefix}-${step.name}-end.png`);
          }
          if (step.tabs) {
            const count = await page(app.wd, "return document.querySelectorAll('[role=tab]').length;");
            for (let i = 0; i < count; i++) {
              const label = await page(app.wd, "const t = document.querySelectorAll('[role=tab]')[arguments[0]]; t.click(); return t.textContent.trim().toLowerCase().replace(/[^a-z0-9]+/g, '-');", i);
              await sleep(500);
              await shoot(app, `${prefix}-${step.name}-tab-${label || i}.png`);
            }
          }
        } catch (e) {
          failures++;
          console.log(`${prefix}-${step.name}: ${e.message}`);
          // The driver drops its session when a web process ends; the program reloads the page.
          if (/invalid session id/.test(e.message)) await app.reattach();
        }
      }
    }
  }
} catch (e) {
  failures++;
  console.error(`walk failed: ${e.message}\n${app.app?.stderr() ?? ""}`);
} finally {
  await app.close();
}
console.log(`pictures in ${out}${failures ? `; ${failures} steps failed` : ""}`);
process.exit(failures ? 1 : 0);
