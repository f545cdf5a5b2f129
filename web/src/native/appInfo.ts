// The application's identity as the shell reports it. Outside the shell every
// getter answers null.
import { hasNativeShell } from "./bridge";
import { callComponent, readString } from "./shellComponent";

/** The installed application's version, such as "0.0.8". */
export async function appVersion(): Promise<string | null> {
  if (!hasNativeShell()) return null;
  return callComponent("app", "version", {}, readString, "a version text");
}
