// What the profile menu needs from the hub: its notices and the flag that keeps
// the docked browser pane from covering the popover.
import type { TranslationKey } from "../../i18n/en";
import type { TranslateValues } from "../../i18n/translate";

export interface ProfileLinks {
  toast(key: TranslationKey, vars?: TranslateValues): void;
  setPaneSuppressed(suppressed: boolean): void;
}

export const profileLinks: ProfileLinks = {
  toast: () => {},
  setPaneSuppressed: () => {},
};

export function linkProfileMenu(next: Partial<ProfileLinks>): void {
  Object.assign(profileLinks, next);
}
