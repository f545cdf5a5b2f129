import { createSignal } from "solid-js";

/** Raised while a hub popover that the docked browser pane would cover is open. */
export const [paneSuppressed, setPaneSuppressed] = createSignal(false);
