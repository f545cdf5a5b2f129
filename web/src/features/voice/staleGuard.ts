// Remembers the turns and presses the user cancelled, so their late frames and
// answer audio can be dropped. Each set keeps its newest 32 ids.
export const STALE_GUARD_SIZE = 32;

class BoundedIdSet {
  private readonly ids = new Set<string>();
  constructor(private readonly limit: number) {}

  add(id: string): void {
    if (this.ids.has(id)) return;
    if (this.ids.size >= this.limit) {
      const oldest = this.ids.values().next().value;
      if (oldest !== undefined) this.ids.delete(oldest);
    }
    this.ids.add(id);
  }

  has(id: string): boolean {
    return this.ids.has(id);
  }
}

export class StaleTurnGuard {
  private readonly turns = new BoundedIdSet(STALE_GUARD_SIZE);
  private readonly presses = new BoundedIdSet(STALE_GUARD_SIZE);

  cancel(turnId: string | null, pressId: string | null): void {
    if (pressId !== null) this.presses.add(pressId);
    if (turnId !== null) this.turns.add(turnId);
  }

  isCancelled(turnId: string | null, pressId: string | null): boolean {
    return (turnId !== null && this.turns.has(turnId)) || (pressId !== null && this.presses.has(pressId));
  }
}
