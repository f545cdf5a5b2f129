export type WindowMode = "hub" | "overlay";

/** The page's role from the query parameter `mode`; anything but an exact "overlay" is the hub. */
export function windowMode(search: string = window.location.search): WindowMode {
  const mode = new URLSearchParams(search).get("mode");
  return mode === "overlay" ? "overlay" : "hub";
}
