// Slow automatic scrolling of the card's answer block, paused by the user's
// pointer or own scrolling.
export const SCROLL_SPEED_PX_PER_S = 35;
export const SCROLL_START_DELAY_MS = 5000;
export const USER_SCROLL_TOLERANCE_PX = 1.5;

export interface ScrollBox {
  scrollTop: number;
  readonly scrollHeight: number;
  readonly clientHeight: number;
  scrollTo?(options: { top: number }): void;
}

export interface FrameClock {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
  requestFrame(fn: (now: number) => void): unknown;
  cancelFrame(id: unknown): void;
}

export const browserClock: FrameClock = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
  requestFrame: (fn) => globalThis.requestAnimationFrame(fn),
  cancelFrame: (id) => globalThis.cancelAnimationFrame(id as number),
};

export class AnswerScroller {
  private paused = false;
  private fraction = 0;
  private expected = 0;
  private last: number | undefined;
  private startTimer: unknown;
  private frame: unknown;
  private running = false;

  constructor(
    private readonly box: ScrollBox,
    private readonly clock: FrameClock = browserClock,
  ) {}

  /** A new answer: back to the top, start again after the delay. */
  reset(): void {
    this.paused = false;
    this.fraction = 0;
    this.box.scrollTop = 0;
    this.expected = 0;
    this.stop();
    this.startTimer = this.clock.setTimeout(() => {
      this.startTimer = undefined;
      this.frame = this.clock.requestFrame(() => this.start());
    }, SCROLL_START_DELAY_MS);
  }

  private start(): void {
    this.frame = undefined;
    if (this.box.scrollHeight <= this.box.clientHeight) return;
    this.expected = this.box.scrollTop;
    this.fraction = 0;
    this.loop();
  }

  private loop(): void {
    this.running = true;
    this.last = undefined;
    this.frame = this.clock.requestFrame((now) => this.step(now));
  }

  private step(now: number): void {
    this.frame = undefined;
    if (this.paused) {
      this.last = undefined;
      this.frame = this.clock.requestFrame((t) => this.step(t));
      return;
    }
    if (this.last === undefined) {
      this.last = now;
      this.frame = this.clock.requestFrame((t) => this.step(t));
      return;
    }
    const b = this.box;
    if (b.scrollTop + b.clientHeight >= b.scrollHeight - 1) {
      this.running = false;
      return;
    }
    const total = this.fraction + (SCROLL_SPEED_PX_PER_S * (now - this.last)) / 1000;
    this.last = now;
    const px = Math.floor(total);
    this.fraction = total - px;
    if (px > 0) {
      b.scrollTop = b.scrollTop + px;
      this.expected = b.scrollTop;
    }
    this.frame = this.clock.requestFrame((t) => this.step(t));
  }

  pointerEnter(): void {
    this.paused = true;
  }

  pointerLeave(): void {
    this.paused = false;
    if (!this.running && this.startTimer === undefined && this.frame === undefined) this.loop();
  }

  /** A scroll event: one the loop did not make pauses until the pointer leaves. */
  scrolled(): void {
    if (Math.abs(this.box.scrollTop - this.expected) > USER_SCROLL_TOLERANCE_PX) this.paused = true;
  }

  stop(): void {
    if (this.startTimer !== undefined) this.clock.clearTimeout(this.startTimer);
    if (this.frame !== undefined) this.clock.cancelFrame(this.frame);
    this.startTimer = undefined;
    this.frame = undefined;
    this.running = false;
  }
}
