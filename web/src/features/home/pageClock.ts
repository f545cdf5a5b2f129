// A clock for labels that show elapsed time: it ticks while the page can be seen and is
// set at once when the page shows again, so a hidden hub runs no timer for it.
import { createSignal, onCleanup, type Accessor } from "solid-js";
import { onPageVisibility, pageHidden } from "../../ui/pageVisibility";

/** Call inside a component: the time now, refreshed every `periodMs` while the page is visible. */
export function createPageClock(periodMs: number): Accessor<number> {
  const [now, setNow] = createSignal(Date.now());
  let timer: ReturnType<typeof setInterval> | undefined;
  const follow = () => {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
    if (pageHidden()) return;
    setNow(Date.now());
    timer = setInterval(() => setNow(Date.now()), periodMs);
  };
  follow();
  const stopListening = onPageVisibility(follow);
  onCleanup(() => {
    if (timer !== undefined) clearInterval(timer);
    stopListening();
  });
  return now;
}
