// A deterministic stand-in for the desktop shell, for tests: the two page
// windows, one event bus between them and the native side, one local storage
// they share, command handlers registered per test, and the shell's components
// (windows, vault, opener, process, deep links, paths: fakeComponents.ts).
import {
  aclRefusal,
  componentCallAllowed,
  componentOperationName,
  FakeDeepLinks,
  FakeOpener,
  FakePaths,
  FakeProcess,
  FakeVault,
  FakeWindows,
  type FakeAnswer,
} from "./fakeComponents";
import type { ShellBridge, ShellEvent, ShellEventHandler, WindowLabel } from "./shellBridge";

export type CommandHandler = (args: Record<string, unknown>, windowLabel: WindowLabel) => unknown;

export interface RecordedInvoke {
  windowLabel: WindowLabel;
  cmd: string;
  args: Record<string, unknown>;
}

export const FAKE_WINDOW_LABELS: readonly WindowLabel[] = ["main", "popup"];

/** What a promise rejects with; fails when it resolves. */
export async function rejection(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (e) {
    return e;
  }
  throw new Error("expected a rejection");
}

/** An in-memory local storage. */
export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();

  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(String(key)) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(String(key));
  }
  setItem(key: string, value: string): void {
    this.items.set(String(key), String(value));
  }
}

function jsonText(value: unknown): string {
  return JSON.stringify(value) ?? "null";
}

function toJson(value: unknown): unknown {
  return JSON.parse(jsonText(value));
}

function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// The native side reads every call with its strict reader, which caps nesting and
// refuses some texts JSON.stringify writes (see src/util/json.hpp).
const MAX_DEPTH = 127;

function utf8Length(text: string): number {
  let n = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    n += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  return n;
}

// The reader's error text for a fault noticed after `end` code units of `text`; it counts columns in bytes.
function readerError(text: string, end: number, description: string): string {
  const before = text.slice(0, end);
  const lineStart = before.lastIndexOf("\n") + 1;
  const line = before.split("\n").length;
  return `${description} at line ${line} column ${utf8Length(before.slice(lineStart))}`;
}

function hexUnit(text: string, at: number): number | undefined {
  const hex = text.slice(at, at + 4);
  return /^[0-9a-fA-F]{4}$/.test(hex) ? parseInt(hex, 16) : undefined;
}

const isHigh = (unit: number | undefined) => unit !== undefined && unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit: number | undefined) => unit !== undefined && unit >= 0xdc00 && unit <= 0xdfff;

/**
 * What the native reader says of a text JSON.stringify wrote: its error text for a
 * lone surrogate (an escape such as "\ud83d" without its partner), nesting deeper
 * than 127 arrays and objects, or a number beyond the float range; undefined when
 * it reads the text.
 */
export function nativeReaderRefusal(text: string): string | undefined {
  const number = /-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
  let depth = 0;
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (c === '"') {
      for (i++; i < text.length && text[i] !== '"'; ) {
        if (text[i] !== "\\") {
          i++;
          continue;
        }
        if (text[i + 1] !== "u") {
          i += 2;
          continue;
        }
        const unit = hexUnit(text, i + 2);
        i += 6;
        if (isLow(unit)) return readerError(text, i, "lone leading surrogate in hex escape");
        if (!isHigh(unit)) continue;
        // The reader reads on until it knows the partner is missing.
        if (text[i] !== "\\") return readerError(text, i + 1, "unexpected end of hex escape");
        if (text[i + 1] !== "u") return readerError(text, i + 2, "unexpected end of hex escape");
        if (!isLow(hexUnit(text, i + 2))) return readerError(text, i + 6, "unexpected end of hex escape");
        i += 6;
      }
      i++;
    } else if (c === "[" || c === "{") {
      i++;
      if (++depth > MAX_DEPTH) return readerError(text, i, "recursion limit exceeded");
    } else if (c === "]" || c === "}") {
      depth--;
      i++;
    } else if (c === "-" || (c >= "0" && c <= "9")) {
      number.lastIndex = i;
      const lexeme = number.exec(text)?.[0] ?? c;
      i += lexeme.length;
      if (!Number.isFinite(Number(lexeme))) return readerError(text, i, "number out of range");
    } else {
      i++;
    }
  }
  return undefined;
}

// The injected script posts each call as the JSON body {cmd, args} behind the window's
// token and the call's id. The real shell refuses a body that cannot be serialised or
// that its reader refuses, with these texts; the arguments are what the command receives.
function postedArgs(cmd: string, args: unknown): Record<string, unknown> {
  let body: string;
  try {
    body = JSON.stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args });
  } catch (e) {
    throw `invalid args for command ${cmd}: ${failureText(e)}`;
  }
  const refusal = nativeReaderRefusal(body);
  if (refusal !== undefined) throw refusal;
  return (JSON.parse(body) as { args?: Record<string, unknown> }).args ?? {};
}

const FILE_ORIGIN = "kavo-file://localhost";

const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;

function checkEventName(event: string): void {
  if (!EVENT_NAME.test(event)) throw `invalid event name ${event}`;
}

interface Registration {
  event: string;
  handler: ShellEventHandler;
}

export class FakeShell {
  readonly storage = new MemoryStorage();
  readonly invokes: RecordedInvoke[] = [];
  private readonly commands = new Map<string, CommandHandler>();
  private readonly registrations = new Map<WindowLabel, Set<Registration>>(
    FAKE_WINDOW_LABELS.map((label) => [label, new Set<Registration>()]),
  );
  private readonly bridges = new Map<WindowLabel, ShellBridge>();
  private installed: { previousStorage: PropertyDescriptor | undefined } | undefined;

  private readonly sendEvent = (label: string | undefined, event: string, payload: unknown) =>
    this.deliver(event, jsonText(payload ?? null), label);
  readonly windows = new FakeWindows(this.sendEvent);
  readonly paths = new FakePaths();
  readonly vault = new FakeVault(() => this.paths.appDataDir);
  readonly opener = new FakeOpener();
  readonly process = new FakeProcess();
  readonly deepLinks = new FakeDeepLinks(this.sendEvent);

  /**
   * Registers (or replaces) the handler of one command. A handler of a
   * component command ("plugin:vault|save") takes the place of the fake
   * component's answer; the grant check still comes first.
   */
  handle(cmd: string, handler: CommandHandler): this {
    this.commands.set(cmd, handler);
    return this;
  }

  /** The bridge the shell would inject into the window with this label. */
  bridge(label: WindowLabel): ShellBridge {
    let b = this.bridges.get(label);
    if (!b) {
      b = this.makeBridge(label);
      this.bridges.set(label, b);
    }
    return b;
  }

  /**
   * Makes the current test page the window with this label: sets
   * `window.__KAVO_SHELL__` and points `window.localStorage` at the shared
   * storage. Installing again switches the label.
   */
  install(label: WindowLabel): void {
    if (!this.installed) {
      this.installed = { previousStorage: Object.getOwnPropertyDescriptor(window, "localStorage") };
      Object.defineProperty(window, "localStorage", { configurable: true, get: () => this.storage });
    }
    window.__KAVO_SHELL__ = this.bridge(label);
  }

  /** Removes the bridge and gives the page its own storage back. */
  uninstall(): void {
    delete window.__KAVO_SHELL__;
    if (!this.installed) return;
    const previous = this.installed.previousStorage;
    if (previous) Object.defineProperty(window, "localStorage", previous);
    else delete (window as { localStorage?: Storage }).localStorage;
    this.installed = undefined;
  }

  /** An event from the native side: to every window, or to one label. */
  async emitFromNative(event: string, payload?: unknown, label?: WindowLabel): Promise<void> {
    await this.deliver(event, jsonText(payload ?? null), label);
  }

  /** How many registrations a window holds for an event. */
  listenerCount(label: WindowLabel, event: string): number {
    let n = 0;
    for (const r of this.registrations.get(label) ?? []) if (r.event === event) n++;
    return n;
  }

  private makeBridge(label: WindowLabel): ShellBridge {
    return {
      invoke: async (cmd, args) => {
        const copy = postedArgs(cmd, args);
        this.invokes.push({ windowLabel: label, cmd, args: copy });
        const component = cmd.startsWith("plugin:");
        if (component && !componentCallAllowed(label, cmd)) throw aclRefusal(cmd);
        const handler = this.commands.get(cmd);
        try {
          if (handler) return toJson(await handler(copy, label));
          const answered = component ? await this.runComponent(label, cmd, copy) : undefined;
          if (answered) return toJson(answered.value);
        } catch (e) {
          throw failureText(e);
        }
        throw `Command ${cmd} not found`;
      },
      listen: async (event, handler) => {
        event = String(event);
        postedArgs("plugin:event|listen", { event });
        checkEventName(event);
        const registration: Registration = { event, handler };
        const set = this.registrations.get(label)!;
        set.add(registration);
        return () => {
          set.delete(registration);
        };
      },
      emit: async (event, payload) => {
        event = String(event);
        const args = postedArgs("plugin:event|emit", { event, payload: payload === undefined ? null : payload });
        checkEventName(event);
        await this.deliver(event, jsonText(args.payload ?? null), undefined);
      },
      emitTo: async (target, event, payload) => {
        const to = String(target);
        event = String(event);
        const args = postedArgs("plugin:event|emit_to", {
          label: to,
          event,
          payload: payload === undefined ? null : payload,
        });
        checkEventName(event);
        await this.deliver(event, jsonText(args.payload ?? null), to);
      },
      convertFileSrc: (path) => FILE_ORIGIN + String(path).split("/").map(encodeURIComponent).join("/"),
    };
  }

  private async runComponent(label: WindowLabel, cmd: string, args: Record<string, unknown>): Promise<FakeAnswer> {
    const [component, operation] = componentOperationName(cmd)!.split(":") as [string, string];
    switch (component) {
      case "window":
        return this.windows.run(label, operation, args);
      case "path":
        return this.paths.run(operation, args);
      case "vault":
        return this.vault.run(operation, args);
      case "opener":
        return this.opener.run(operation, args);
      case "process":
        return this.process.run(operation);
      case "deep_link":
        return this.deepLinks.run(operation);
      default:
        return undefined;
    }
  }

  private async deliver(event: string, text: string, label: string | undefined): Promise<void> {
    // Delivery is asynchronous, as in the real shell.
    await Promise.resolve();
    for (const [windowLabel, set] of this.registrations) {
      if (label !== undefined && label !== windowLabel) continue;
      for (const r of [...set]) {
        if (r.event !== event || !set.has(r)) continue;
        const e: ShellEvent = { event, payload: JSON.parse(text) };
        if (label !== undefined) e.windowLabel = label;
        try {
          r.handler(e);
        } catch {
          // A throwing handler does not stop delivery to the others.
        }
      }
    }
  }
}
