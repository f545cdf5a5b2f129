// A deterministic stand-in for the desktop shell, for tests: the two page
// windows, one event bus between them and the native side, one local storage
// they share, and command handlers registered per test.
import type { ShellBridge, ShellEvent, ShellEventHandler, WindowLabel } from "./shellBridge";

export type CommandHandler = (args: Record<string, unknown>, windowLabel: WindowLabel) => unknown;

export interface RecordedInvoke {
  windowLabel: WindowLabel;
  cmd: string;
  args: Record<string, unknown>;
}

export const FAKE_WINDOW_LABELS: readonly WindowLabel[] = ["main", "popup"];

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

// The real shell refuses what it cannot serialise or name, with these texts.
function serialised(cmd: string, value: unknown): string {
  try {
    return jsonText(value);
  } catch (e) {
    throw `invalid args for command ${cmd}: ${failureText(e)}`;
  }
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

  /** Registers (or replaces) the handler of one command. */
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
        const copy = (JSON.parse(serialised(cmd, args ?? {})) ?? {}) as Record<string, unknown>;
        this.invokes.push({ windowLabel: label, cmd, args: copy });
        const handler = this.commands.get(cmd);
        if (!handler) throw `Command ${cmd} not found`;
        try {
          return toJson(await handler(copy, label));
        } catch (e) {
          throw failureText(e);
        }
      },
      listen: async (event, handler) => {
        checkEventName(event);
        const registration: Registration = { event, handler };
        const set = this.registrations.get(label)!;
        set.add(registration);
        return () => {
          set.delete(registration);
        };
      },
      emit: async (event, payload) => {
        const text = serialised("plugin:event|emit", payload ?? null);
        checkEventName(event);
        await this.deliver(event, text, undefined);
      },
      emitTo: async (target, event, payload) => {
        const text = serialised("plugin:event|emit_to", payload ?? null);
        checkEventName(event);
        await this.deliver(event, text, target);
      },
      convertFileSrc: (path) => FILE_ORIGIN + String(path).split("/").map(encodeURIComponent).join("/"),
    };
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
