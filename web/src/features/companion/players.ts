// Players of animated companion characters (Rive and Lottie), loaded on first use
// from the app's own files: their compiled modules are served from the embedded
// assets and never fetched from a CDN.
import riveWasmUrl from "@rive-app/canvas/rive.wasm?url";
import lottieWasmUrl from "@lottiefiles/dotlottie-web/dotlottie-player.wasm?url";

/** The control of a running character. */
export interface VisualHandle {
  setSpeed(factor: number): void;
  setPaused(paused: boolean): void;
  /** Rive: the state number; Lottie: the animation name. */
  setState(state: number | string): void;
}

export interface PlayerStart {
  /** Stops and frees the player; runs once. */
  dispose(): void;
  /** The handle once the player runs; null when it failed or was disposed first. */
  ready: Promise<VisualHandle | null>;
}

export interface PlayerCallbacks {
  onError?: (error: unknown) => void;
  onReady?: (handle: VisualHandle) => void;
}

export const MIN_SPEED = 0.01;
export const DEFAULT_STATE_MACHINE = "Kavo";

function clampSpeed(factor: number): number {
  return Number.isFinite(factor) ? Math.max(MIN_SPEED, factor) : 1;
}

function guarded(fn: () => void): void {
  try {
    fn();
  } catch {
    // Freeing a half-made player must not fail the caller.
  }
}

// Minimal view of the Rive runtime's low-level API, as far as the player uses it.
interface RiveInput {
  name: string;
  asNumber(): { value: number };
}
interface RiveStateMachine {
  advance(seconds: number): void;
  inputCount(): number;
  input(i: number): RiveInput;
  delete(): void;
}
interface RiveArtboard {
  bounds: unknown;
  advance(seconds: number): void;
  draw(renderer: RiveRenderer): void;
  stateMachineByName(name: string): unknown;
  delete(): void;
}
interface RiveFile {
  defaultArtboard(): RiveArtboard;
  delete?(): void;
  unref?(): void;
}
interface RiveRenderer {
  clear(): void;
  save(): void;
  restore(): void;
  align(fit: unknown, alignment: unknown, frame: unknown, content: unknown): void;
  flush?(): void;
  delete(): void;
}
export interface RiveRuntime {
  makeRenderer(canvas: HTMLCanvasElement): RiveRenderer;
  load(bytes: Uint8Array, loader?: unknown, enableCdn?: boolean): Promise<RiveFile>;
  StateMachineInstance: new (machine: unknown, artboard: RiveArtboard) => RiveStateMachine;
  Fit: { contain: unknown };
  Alignment: { center: unknown };
  requestAnimationFrame(cb: (time: number) => void): number;
  cancelAnimationFrame(id: number): void;
}

export type RiveRuntimeLoader = () => Promise<RiveRuntime>;

let riveRuntime: Promise<RiveRuntime> | undefined;

const loadRiveRuntime: RiveRuntimeLoader = () => {
  if (!riveRuntime) {
    const attempt = import("@rive-app/canvas").then(async (mod) => {
      mod.RuntimeLoader.setWasmUrl(riveWasmUrl);
      mod.RuntimeLoader.setWasmFallbackUrl(null);
      return (await mod.RuntimeLoader.awaitInstance()) as unknown as RiveRuntime;
    });
    // A failed load is tried again by the next character.
    attempt.catch(() => {
      if (riveRuntime === attempt) riveRuntime = undefined;
    });
    riveRuntime = attempt;
  }
  return riveRuntime;
};

export interface RiveOptions extends PlayerCallbacks {
  stateMachine?: string;
  speed?: number;
  loadRuntime?: RiveRuntimeLoader;
  fetchImpl?: typeof fetch;
}

export function startRivePlayer(canvas: HTMLCanvasElement, src: string, options: RiveOptions = {}): PlayerStart {
  let disposed = false;
  let freed = false;
  let frame: number | undefined;
  let rive: RiveRuntime | undefined;
  let renderer: RiveRenderer | undefined;
  let file: RiveFile | undefined;
  let artboard: RiveArtboard | undefined;
  let machine: RiveStateMachine | undefined;

  const free = () => {
    if (freed) return;
    freed = true;
    if (frame !== undefined && rive) {
      const id = frame;
      guarded(() => rive!.cancelAnimationFrame(id));
    }
    frame = undefined;
    if (machine) guarded(() => machine!.delete());
    if (artboard) guarded(() => artboard!.delete());
    if (file) guarded(() => (file!.unref ? file!.unref() : file!.delete?.()));
    if (renderer) guarded(() => renderer!.delete());
  };
  const dispose = () => {
    if (disposed) return;
    disposed = true;
    free();
  };

  const ready = (async (): Promise<VisualHandle | null> => {
    try {
      rive = await (options.loadRuntime ?? loadRiveRuntime)();
      if (disposed) return null;
      const ratio = Math.min(globalThis.devicePixelRatio || 1, 2);
      canvas.width = (canvas.clientWidth || 128) * ratio;
      canvas.height = (canvas.clientHeight || 128) * ratio;
      renderer = rive.makeRenderer(canvas);
      const response = await (options.fetchImpl ?? fetch)(src);
      if (!response.ok) throw new Error(`Rive fetch failed: ${response.status} for ${src}`);
      const bytes = new Uint8Array(await response.arrayBuffer());
      if (disposed) return (free(), null);
      // Referenced assets come from the file itself, never from Rive's CDN.
      file = await rive.load(bytes, undefined, false);
      if (disposed) return (free(), null);
      artboard = file.defaultArtboard();
      const definition = artboard.stateMachineByName(options.stateMachine ?? DEFAULT_STATE_MACHINE);
      if (definition) machine = new rive.StateMachineInstance(definition, artboard);

      let speed = clampSpeed(options.speed ?? 1);
      let paused = false;
      let last: number | undefined;
      const runtime = rive;
      const draw = (now: number) => {
        if (disposed) return;
        if (paused) {
          frame = runtime.requestAnimationFrame(draw);
          return;
        }
        const elapsed = last === undefined ? 0 : ((now - last) / 1000) * speed;
        last = now;
        renderer!.clear();
        machine?.advance(elapsed);
        artboard!.advance(elapsed);
        renderer!.save();
        renderer!.align(
          runtime.Fit.contain,
          runtime.Alignment.center,
          { minX: 0, minY: 0, maxX: canvas.width, maxY: canvas.height },
          artboard!.bounds,
        );
        artboard!.draw(renderer!);
        renderer!.restore();
        renderer!.flush?.();
        frame = runtime.requestAnimationFrame(draw);
      };
      frame = runtime.requestAnimationFrame(draw);

      const handle: VisualHandle = {
        setSpeed(factor) {
          speed = clampSpeed(factor);
        },
        setPaused(next) {
          if (paused && !next) last = undefined;
          paused = next;
        },
        setState(state) {
          if (!machine || typeof state !== "number") return;
          try {
            for (let i = 0; i < machine.inputCount(); i++) {
              const input = machine.input(i);
              if (input.name === "state") {
                input.asNumber().value = state;
                return;
              }
            }
          } catch {
            // A machine without a usable number input ignores the state.
          }
        },
      };
      options.onReady?.(handle);
      return handle;
    } catch (error) {
      options.onError?.(error);
      free();
      return null;
    }
  })();
  return { dispose, ready };
}

// Minimal view of the Lottie player.
interface LottiePlayer {
  addEventListener(type: string, listener: (event: { error?: unknown }) => void): void;
  setSpeed(speed: number): void;
  pause(): void;
  play(): void;
  loadAnimation(id: string): void;
  destroy(): void;
}
export type LottieFactory = (config: {
  canvas: HTMLCanvasElement;
  src: string;
  autoplay: boolean;
  loop: boolean;
}) => LottiePlayer;
export type LottieLoader = () => Promise<LottieFactory>;

let lottieModule: Promise<LottieFactory> | undefined;

const loadLottie: LottieLoader = () => {
  if (!lottieModule) {
    const attempt = import("@lottiefiles/dotlottie-web").then((mod) => {
      mod.DotLottie.setWasmUrl(lottieWasmUrl);
      const factory: LottieFactory = (config) => new mod.DotLottie(config) as unknown as LottiePlayer;
      return factory;
    });
    attempt.catch(() => {
      if (lottieModule === attempt) lottieModule = undefined;
    });
    lottieModule = attempt;
  }
  return lottieModule;
};

export interface LottieOptions extends PlayerCallbacks {
  speed?: number;
  loadPlayer?: LottieLoader;
}

export function startLottiePlayer(canvas: HTMLCanvasElement, src: string, options: LottieOptions = {}): PlayerStart {
  let disposed = false;
  let player: LottiePlayer | undefined;
  const destroy = () => {
    const p = player;
    player = undefined;
    if (p) guarded(() => p.destroy());
  };
  const dispose = () => {
    if (disposed) return;
    disposed = true;
    destroy();
  };
  const ready = (async (): Promise<VisualHandle | null> => {
    try {
      const create = await (options.loadPlayer ?? loadLottie)();
      if (disposed) return null;
      const made = create({ canvas, src, autoplay: true, loop: true });
      player = made;
      made.addEventListener("loadError", (event) => {
        if (disposed) return;
        options.onError?.(event?.error ?? "DotLottie loadError");
        dispose();
      });
      const speed = options.speed ?? 1;
      if (speed !== 1) made.setSpeed(clampSpeed(speed));
      const handle: VisualHandle = {
        setSpeed: (factor) => guarded(() => player?.setSpeed(clampSpeed(factor))),
        setPaused: (paused) => guarded(() => (paused ? player?.pause() : player?.play())),
        setState: (state) => guarded(() => player?.loadAnimation(String(state))),
      };
      options.onReady?.(handle);
      return handle;
    } catch (error) {
      options.onError?.(error);
      destroy();
      return null;
    }
  })();
  return { dispose, ready };
}
