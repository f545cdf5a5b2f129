// In-memory stand-ins for the shell's components, for tests: windows and
// monitors, the vault, the opener, the process, deep links and paths. They answer the
// operations the page's wrappers use, with the native side's texts; FakeShell
// checks each call against the same grant table as the shell first. Other
// operations answer "Command … not found" (register a handler for them).
import type { Monitor, PhysicalPosition, PhysicalSize } from "./window";

/** Sends an event to one window's page, or to every window without a label. */
export type FakeEventSink = (label: string | undefined, event: string, payload: unknown) => Promise<void>;

// ---------------------------------------------------------------------------
// Grants: which window may call which component operation.

const GRANTED_TO_BOTH = [
  "app:bundle_type", "app:identifier", "app:name", "app:version", "app:shell_version",
  "app:supports_multiple_windows", "app:register_listener", "app:remove_listener",
  "event:emit", "event:emit_to", "event:listen", "event:unlisten",
  "image:from_bytes", "image:from_path", "image:new", "image:rgba", "image:size",
  "menu:new", "menu:create_default", "menu:get", "menu:append", "menu:prepend", "menu:insert", "menu:remove",
  "menu:remove_at", "menu:items", "menu:text", "menu:set_text", "menu:is_checked", "menu:set_checked",
  "menu:is_enabled", "menu:set_enabled", "menu:set_accelerator", "menu:set_icon", "menu:popup",
  "menu:set_as_app_menu", "menu:set_as_window_menu", "menu:set_as_windows_menu", "menu:set_as_help_menu",
  "path:basename", "path:dirname", "path:extname", "path:is_absolute", "path:join", "path:normalize",
  "path:resolve", "path:resolve_directory",
  "resources:close",
  "tray:new", "tray:get_by_id", "tray:remove_by_id", "tray:set_icon", "tray:set_icon_as_template",
  "tray:set_icon_with_template", "tray:set_menu", "tray:set_title", "tray:set_tooltip", "tray:set_visible",
  "tray:set_show_menu_on_left_click", "tray:set_temp_dir_path",
  "webview:get_all_webviews", "webview:position", "webview:size", "webview:toggle_devtools",
  "window:get_all_windows", "window:inner_position", "window:outer_position", "window:inner_size",
  "window:outer_size", "window:scale_factor", "window:current_monitor", "window:primary_monitor",
  "window:available_monitors", "window:monitor_from_point", "window:cursor_position", "window:title",
  "window:theme", "window:activity_name", "window:scene_identifier", "window:is_always_on_top",
  "window:is_closable", "window:is_decorated", "window:is_enabled", "window:is_focused", "window:is_fullscreen",
  "window:is_maximizable", "window:is_maximized", "window:is_minimizable", "window:is_minimized",
  "window:is_resizable", "window:is_visible", "window:toggle_maximize", "window:set_position",
] as const;

const GRANTED_TO_MAIN_ONLY = [
  "deep_link:get_current",
  "dialog:open", "dialog:save_file",
  "process:exit", "process:restart",
  "opener:open_url",
  "vault:initialize", "vault:load_client", "vault:create_client", "vault:get_store_record",
  "vault:save_store_record", "vault:remove_store_record", "vault:save", "vault:save_secret",
  "vault:execute_procedure",
  "updater:check", "updater:download", "updater:install", "updater:download_and_install",
  "webview:create_webview_window",
  "window:close", "window:hide", "window:show", "window:set_focus", "window:set_size", "window:unminimize",
] as const;

const GRANTED_TO_POPUP_ONLY = ["window:start_dragging", "window:set_ignore_cursor_events"] as const;

/** The operations granted to both page windows, to `main` only and to `popup` only. */
export const FAKE_GRANTS = {
  both: GRANTED_TO_BOTH as readonly string[],
  mainOnly: GRANTED_TO_MAIN_ONLY as readonly string[],
  popupOnly: GRANTED_TO_POPUP_ONLY as readonly string[],
};

const GRANTS = new Map<string, ReadonlySet<string>>([
  ["main", new Set([...GRANTED_TO_BOTH, ...GRANTED_TO_MAIN_ONLY])],
  ["popup", new Set([...GRANTED_TO_BOTH, ...GRANTED_TO_POPUP_ONLY])],
]);

const NAME_PART = /^[a-z0-9_]+$/;

/** "plugin:window|show" -> "window:show"; undefined for an application command or a malformed name. */
export function componentOperationName(command: string): string | undefined {
  if (!command.startsWith("plugin:")) return undefined;
  const rest = command.slice("plugin:".length);
  const bar = rest.indexOf("|");
  if (bar < 0) return undefined;
  const component = rest.slice(0, bar);
  const operation = rest.slice(bar + 1);
  if (!NAME_PART.test(component) || !NAME_PART.test(operation)) return undefined;
  return `${component}:${operation}`;
}

/** Whether the page in window `label` may call the component command. */
export function componentCallAllowed(label: string, command: string): boolean {
  const operation = componentOperationName(command);
  return operation !== undefined && (GRANTS.get(label)?.has(operation) ?? false);
}

export function aclRefusal(command: string): string {
  return `Command ${command} not allowed by ACL`;
}

// ---------------------------------------------------------------------------
// Argument reading, with the native reader's texts.

type Args = Record<string, unknown>;

function quoted(text: string): string {
  return '"' + text.replace(/["\\]/g, (c) => "\\" + c) + '"';
}

function describe(value: unknown): string {
  if (value === null || value === undefined) return "null";
  if (typeof value === "boolean") return `boolean \`${value}\``;
  if (typeof value === "number") return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``;
  if (typeof value === "string") return `string ${quoted(value)}`;
  return Array.isArray(value) ? "sequence" : "map";
}

function readInteger(value: unknown, name: "i32" | "u32"): number {
  const [min, max] = name === "i32" ? [-(2 ** 31), 2 ** 31 - 1] : [0, 2 ** 32 - 1];
  if (typeof value !== "number" || !Number.isInteger(value)) throw `invalid type: ${describe(value)}, expected ${name}`;
  if (value < min || value > max) throw `invalid value: ${describe(value)}, expected ${name}`;
  return value;
}

function stringArg(args: Args, key: string): string {
  if (!(key in args)) throw `missing required key ${key}`;
  const value = args[key];
  if (typeof value !== "string") throw `invalid args \`${key}\`: invalid type: ${describe(value)}, expected a string`;
  return value;
}

function valueArg(args: Args): unknown {
  if (!("value" in args)) throw "missing required key value";
  return args.value;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function member(value: Record<string, unknown>, key: string): unknown {
  return key in value ? value[key] : null;
}

/** What a component answers: `{ value }`, or undefined when it has no such operation. */
export type FakeAnswer = { value: unknown } | undefined;

const answer = (value: unknown = null): FakeAnswer => ({ value });

// ---------------------------------------------------------------------------
// Paths: the native side's lexical rules (POSIX).

/** The normal form of a path: "." and "x/.." removed, repeated "/" folded. */
export function normalizePath(path: string): string {
  if (path === "") return "";
  const absolute = path.startsWith("/");
  const elements = path.split("/").filter((e) => e !== "");
  let trailing = path.endsWith("/") && elements.length > 0;
  const out: string[] = [];
  elements.forEach((e, i) => {
    const last = i === elements.length - 1;
    if (e === ".") {
      if (last) trailing = true;
    } else if (e === "..") {
      if (out.length > 0 && out[out.length - 1] !== "..") {
        out.pop();
        if (last) trailing = true;
      } else if (!absolute) {
        out.push("..");
        if (last) trailing = false;
      }
    } else {
      out.push(e);
      if (last) trailing = path.endsWith("/");
    }
  });
  if (out[out.length - 1] === "..") trailing = false;
  const text = (absolute ? "/" : "") + out.join("/") + (trailing && out.length > 0 ? "/" : "");
  return text === "" ? "." : text;
}

export function joinPaths(parts: readonly string[]): string {
  let out = "";
  for (const part of parts) {
    if (part.startsWith("/") || out === "") out = part;
    else out += (out.endsWith("/") ? "" : "/") + part;
  }
  return normalizePath(out);
}

export function basenameOf(path: string): string {
  return path.endsWith("/") ? "" : path.slice(path.lastIndexOf("/") + 1);
}

export function dirnameOf(path: string): string {
  if (/^\/+$/.test(path)) return path;
  const cut = path.endsWith("/") ? path : path.slice(0, path.lastIndexOf("/") + 1);
  const trimmed = cut.replace(/\/+$/, "");
  return trimmed === "" && path.startsWith("/") ? "/" : trimmed;
}

export function extnameOf(path: string): string {
  const name = basenameOf(path);
  if (name === "." || name === "..") return "";
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1);
}

function strictlyInside(path: string, root: string): boolean {
  const r = normalizePath(root).replace(/\/+$/, "");
  const p = normalizePath(path);
  return p.startsWith(r + "/") && p.length > r.length + 1;
}

export class FakePaths {
  appDataDir = "/home/player/.local/share/com.kavomate.shell";
  resourceDir = "/opt/kavomate";

  run(operation: string, args: Args): FakeAnswer {
    switch (operation) {
      case "resolve_directory": {
        const dir = stringArg(args, "directory");
        if (["appData", "appConfig", "appLocalData", "appCache"].includes(dir)) return answer(this.appDataDir);
        if (dir === "resource") return answer(this.resourceDir);
        throw `unknown base directory ${dir}`;
      }
      case "join": {
        const paths = args.paths;
        if (!Array.isArray(paths)) throw "missing required key paths";
        if (!paths.every((p) => typeof p === "string")) throw "invalid args `paths`: expected texts";
        return answer(joinPaths(paths as string[]));
      }
      case "basename":
        return answer(basenameOf(stringArg(args, "path")));
      case "dirname":
        return answer(dirnameOf(stringArg(args, "path")));
      case "extname":
        return answer(extnameOf(stringArg(args, "path")));
      case "is_absolute":
        return answer(stringArg(args, "path").startsWith("/"));
      case "normalize":
        return answer(normalizePath(stringArg(args, "path")));
      default:
        return undefined;
    }
  }
}

// ---------------------------------------------------------------------------
// Windows.

export interface FakeMonitor extends Monitor {
  primary: boolean;
}

/** Frame widths around the client area, in physical pixels. */
export interface FakeFrame {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface FakeWindowState {
  label: string;
  /** Outer position (the frame's top-left corner). */
  position: PhysicalPosition;
  /** Client area. */
  size: PhysicalSize;
  frame: FakeFrame;
  scaleFactor: number;
  visible: boolean;
  minimized: boolean;
  maximized: boolean;
  focused: boolean;
  ignoreCursorEvents: boolean;
  /** How many native drags the window started. */
  drags: number;
}

const NO_FRAME: FakeFrame = { left: 0, top: 0, right: 0, bottom: 0 };

function startWindows(): FakeWindowState[] {
  const base = { scaleFactor: 1, minimized: false, ignoreCursorEvents: false, drags: 0 };
  return [
    {
      ...base,
      label: "main",
      position: { x: 0, y: 0 },
      size: { width: 1920, height: 1017 },
      frame: { left: 0, top: 37, right: 0, bottom: 0 },
      visible: true,
      maximized: true,
      focused: true,
    },
    {
      ...base,
      label: "popup",
      position: { x: 1470, y: 540 },
      size: { width: 430, height: 520 },
      frame: { ...NO_FRAME },
      visible: true,
      maximized: false,
      focused: false,
    },
    {
      ...base,
      label: "kavo-browser-pane",
      position: { x: 0, y: 0 },
      size: { width: 800, height: 600 },
      frame: { ...NO_FRAME },
      visible: false,
      maximized: false,
      focused: false,
    },
  ];
}

function outerSize(w: FakeWindowState): PhysicalSize {
  return {
    width: w.size.width + w.frame.left + w.frame.right,
    height: w.size.height + w.frame.top + w.frame.bottom,
  };
}

function innerPosition(w: FakeWindowState): PhysicalPosition {
  return { x: w.position.x + w.frame.left, y: w.position.y + w.frame.top };
}

function monitorJson(m: FakeMonitor | undefined): unknown {
  if (!m) return null;
  return { name: m.name, position: { ...m.position }, size: { ...m.size }, scaleFactor: m.scaleFactor };
}

function contains(m: Monitor, p: PhysicalPosition): boolean {
  const { x, y } = m.position;
  return p.x >= x && p.y >= y && p.x < x + m.size.width && p.y < y + m.size.height;
}

/**
 * The shell's windows: `main` (maximized, focused, with a title bar), `popup`
 * (frameless, bottom right) and `kavo-browser-pane` (frameless, hidden), on one
 * primary 1920 × 1080 monitor. Tests change the state freely; the drivers also
 * send the window events the native side sends to each window's page.
 */
export class FakeWindows {
  readonly windows = new Map<string, FakeWindowState>(startWindows().map((w) => [w.label, w]));
  monitors: FakeMonitor[] = [
    { name: "FAKE-1", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1, primary: true },
  ];
  cursor: PhysicalPosition = { x: 960, y: 540 };

  constructor(private readonly send: FakeEventSink) {}

  /** The state of one window; throws for a label the shell does not have. */
  get(label: string): FakeWindowState {
    const w = this.windows.get(label);
    if (!w) throw new Error(`no fake window ${label}`);
    return w;
  }

  /** The window is moved (by the user or the program): its page hears "window://moved". */
  async move(label: string, position: PhysicalPosition): Promise<void> {
    const w = this.get(label);
    w.position = { x: position.x, y: position.y };
    await this.send(label, "window://moved", { ...w.position });
  }

  /** The client area changes size: its page hears "window://resized". */
  async resize(label: string, size: PhysicalSize): Promise<void> {
    const w = this.get(label);
    w.size = { width: size.width, height: size.height };
    await this.send(label, "window://resized", { ...w.size });
  }

  /** The window takes the keyboard focus; the one that had it hears it lose it first. */
  async focus(label: string): Promise<void> {
    const w = this.get(label);
    if (w.focused) return;
    for (const other of this.windows.values()) if (other.focused) await this.blur(other.label);
    w.focused = true;
    await this.send(label, "window://focus-changed", true);
  }

  /** The window loses the keyboard focus. */
  async blur(label: string): Promise<void> {
    const w = this.get(label);
    if (!w.focused) return;
    w.focused = false;
    await this.send(label, "window://focus-changed", false);
  }

  private currentMonitor(w: FakeWindowState): FakeMonitor | undefined {
    const size = outerSize(w);
    const centre = { x: w.position.x + Math.floor(size.width / 2), y: w.position.y + Math.floor(size.height / 2) };
    return this.monitors.find((m) => contains(m, centre)) ?? this.monitors.find((m) => m.primary);
  }

  async run(caller: string, operation: string, args: Args): Promise<FakeAnswer> {
    if (operation === "get_all_windows") return answer([...this.windows.keys()]);
    if (operation === "cursor_position") return answer({ ...this.cursor });

    let label = caller;
    if ("label" in args && args.label !== null) {
      if (typeof args.label !== "string")
        throw `invalid args \`label\`: invalid type: ${describe(args.label)}, expected a string`;
      label = args.label;
    }
    const w = this.windows.get(label);
    if (!w) throw `window not found: ${label}`;

    switch (operation) {
      case "show":
        w.visible = true;
        return answer();
      case "hide":
        w.visible = false;
        await this.blur(label);
        return answer();
      case "set_focus":
        // Focus only: a hidden or minimised window stays as it is.
        if (w.visible && !w.minimized) await this.focus(label);
        return answer();
      case "unminimize":
        w.minimized = false;
        return answer();
      case "start_dragging":
        w.drags++;
        return answer();
      case "is_visible":
        return answer(w.visible);
      case "is_minimized":
        return answer(w.minimized);
      case "is_maximized":
        return answer(w.maximized);
      case "is_focused":
        return answer(w.focused);
      case "outer_position":
        return answer({ ...w.position });
      case "inner_position":
        return answer(innerPosition(w));
      case "outer_size":
        return answer(outerSize(w));
      case "inner_size":
        return answer({ ...w.size });
      case "scale_factor":
        return answer(w.scaleFactor);
      case "current_monitor":
        return answer(monitorJson(this.currentMonitor(w)));
      case "primary_monitor":
        return answer(monitorJson(this.monitors.find((m) => m.primary)));
      case "available_monitors":
        return answer(this.monitors.map(monitorJson));
      case "set_position": {
        const v = valueArg(args);
        if (!isRecord(v)) throw "invalid args `value`: expected {x, y}";
        let x: number, y: number;
        try {
          x = readInteger(member(v, "x"), "i32");
          y = readInteger(member(v, "y"), "i32");
        } catch (e) {
          throw `invalid args \`value\`: ${e}`;
        }
        if (x !== w.position.x || y !== w.position.y) await this.move(label, { x, y });
        return answer();
      }
      case "set_size": {
        const v = valueArg(args);
        if (!isRecord(v)) throw "invalid args `value`: expected {width, height}";
        let width: number, height: number;
        try {
          width = readInteger(member(v, "width"), "u32");
          height = readInteger(member(v, "height"), "u32");
        } catch (e) {
          throw `invalid args \`value\`: ${e}`;
        }
        if (width === 0 || height === 0) throw "window size must not be zero";
        if (width !== w.size.width || height !== w.size.height) await this.resize(label, { width, height });
        return answer();
      }
      case "set_ignore_cursor_events": {
        const v = valueArg(args);
        if (typeof v !== "boolean") throw `invalid args \`value\`: invalid type: ${describe(v)}, expected a boolean`;
        w.ignoreCursorEvents = v;
        return answer();
      }
      default:
        return undefined;
    }
  }
}

// ---------------------------------------------------------------------------
// Vault.

type Store = Map<string, Uint8Array>;
type Clients = Map<string, Store>;

interface Snapshot {
  password: string;
  clients: Clients;
}

function cloneClients(clients: Clients): Clients {
  return new Map([...clients].map(([name, store]) => [name, new Map([...store].map(([k, v]) => [k, v.slice()]))]));
}

/**
 * The vault: snapshots opened in memory, and the files they were saved to
 * ("on disk"), which outlive a restart of the program.
 */
export class FakeVault {
  private readonly open = new Map<string, Snapshot>();
  private readonly disk = new Map<string, Snapshot>();

  constructor(private readonly dataDir: () => string) {}

  /** A record as the snapshot file holds it; undefined when the file, client or record is missing. */
  savedRecord(snapshotPath: string, client: string, key: string): Uint8Array | undefined {
    return this.disk.get(normalizePath(snapshotPath))?.clients.get(client)?.get(key)?.slice();
  }

  /** Whether a snapshot file was saved at this path. */
  hasFile(snapshotPath: string): boolean {
    return this.disk.has(normalizePath(snapshotPath));
  }

  /** The program ends: open snapshots and their unsaved changes are gone, the files stay. */
  restart(): void {
    this.open.clear();
  }

  private file(snapshotPath: string): string {
    if (!snapshotPath.startsWith("/") || !strictlyInside(snapshotPath, this.dataDir()))
      throw `vault snapshot must be inside the app data folder: ${snapshotPath}`;
    return normalizePath(snapshotPath);
  }

  private snapshot(snapshotPath: string): Snapshot {
    const s = this.open.get(this.file(snapshotPath));
    if (!s) throw `vault snapshot is not initialised: ${snapshotPath}`;
    return s;
  }

  private store(snapshotPath: string, client: string): Store {
    const store = this.snapshot(snapshotPath).clients.get(client);
    if (!store) throw `vault client not found: ${client}`;
    return store;
  }

  run(operation: string, args: Args): FakeAnswer {
    const ops = [
      "initialize",
      "load_client",
      "create_client",
      "get_store_record",
      "save_store_record",
      "remove_store_record",
      "save",
    ];
    if (!ops.includes(operation)) return undefined;
    const path = stringArg(args, "snapshotPath");
    if (operation === "initialize") {
      const password = stringArg(args, "password");
      const file = this.file(path);
      const current = this.open.get(file);
      if (current && current.password === password) return answer();
      const saved = this.disk.get(file);
      if (saved && saved.password !== password)
        throw "vault snapshot could not be opened: wrong password or damaged file";
      this.open.set(file, { password, clients: saved ? cloneClients(saved.clients) : new Map() });
      return answer();
    }
    if (operation === "save") {
      const s = this.snapshot(path);
      this.disk.set(this.file(path), { password: s.password, clients: cloneClients(s.clients) });
      return answer();
    }
    const client = stringArg(args, "client");
    if (operation === "load_client") {
      this.store(path, client);
      return answer();
    }
    if (operation === "create_client") {
      const clients = this.snapshot(path).clients;
      if (!clients.has(client)) clients.set(client, new Map());
      return answer();
    }
    const key = stringArg(args, "key");
    if (operation === "get_store_record") {
      const bytes = this.store(path, client).get(key);
      return answer(bytes ? Array.from(bytes) : null);
    }
    if (operation === "remove_store_record") {
      const store = this.store(path, client);
      const bytes = store.get(key);
      store.delete(key);
      return answer(bytes ? Array.from(bytes) : null);
    }
    const value = args.value;
    if (!Array.isArray(value)) throw "missing required key value";
    if (!value.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) throw "invalid args `value`: expected bytes";
    this.store(path, client).set(key, Uint8Array.from(value as number[]));
    return answer();
  }
}

// ---------------------------------------------------------------------------
// Opener, process and deep links.

/** Records what it was asked to open; refuses what the shell refuses. */
export class FakeOpener {
  readonly opened: string[] = [];

  run(operation: string, args: Args): FakeAnswer {
    if (operation !== "open_url") return undefined;
    const url = stringArg(args, "url");
    let parsed: URL;
    try {
      parsed = new URL(url);
    } catch {
      throw `invalid URL: ${url}`;
    }
    const scheme = parsed.protocol.slice(0, -1);
    const web = scheme === "http" || scheme === "https";
    if (web && parsed.hostname === "") throw `invalid URL: ${url}`;
    if (!web && scheme !== "mailto") throw `opening ${scheme} addresses is not allowed`;
    this.opened.push(parsed.href);
    return answer();
  }
}

/** Counts the restarts the pages asked for. */
export class FakeProcess {
  restarts = 0;

  run(operation: string): FakeAnswer {
    if (operation !== "restart") return undefined;
    this.restarts++;
    return answer();
  }
}

/** The deep links of the program's start, and a driver for links that arrive later. */
export class FakeDeepLinks {
  /** The "kavomate://" arguments the program was started with. */
  startLinks: string[] = [];

  constructor(private readonly send: FakeEventSink) {}

  /**
   * The desktop hands the running program links: every window hears
   * "deep-link://new-url" with the list, then "kavo://deeplink" with each
   * link's normalised text (none when one of them is not a URL).
   */
  async deliver(...urls: string[]): Promise<void> {
    await this.send(undefined, "deep-link://new-url", [...urls]);
    let normalised: string[];
    try {
      normalised = urls.map((u) => new URL(u).href);
    } catch {
      return;
    }
    for (const url of normalised) await this.send(undefined, "kavo://deeplink", url);
  }

  run(operation: string): FakeAnswer {
    if (operation !== "get_current") return undefined;
    return answer(this.startLinks.length === 0 ? null : [...this.startLinks]);
  }
}
