// The profile's tab while the profile stays open: the frame may draw the screen anew (its game
// or session changed), and the tab the user chose survives that; a new opening starts afresh.
import { initialProfileTab, type ProfileTab } from "./profileModel";

let kept: ProfileTab | null = null;

/** The tab a newly drawn profile shows: the kept one, else the page query's. */
export function openingTab(query: string): ProfileTab {
  const tab = kept ?? initialProfileTab(query);
  kept = null;
  return tab;
}

/** Called as a profile goes: its tab when the profile is still the open screen, else none. */
export function keepTab(tab: ProfileTab | null): void {
  kept = tab;
}
