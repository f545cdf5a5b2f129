// The screens the hub shows, by name; the frame renders the current one.
import type { JSX } from "solid-js";
import type { HubNavigation } from "../features/hub/HubApp";
import type { HubScreen } from "../features/hub/hubPrefs";

export const hubScreens: Partial<Record<HubScreen, (nav: HubNavigation) => JSX.Element>> = {};
