// Paths of the shell: its base folders, lexical path operations (the native
// side's, so results match the files it serves and the vault it opens) and the
// scoped file addresses that let a page show local images. Outside the shell
// the operations reject with the bridge's "native shell unavailable" text and
// the addresses are null.
import { convertFileSrc, hasNativeShell } from "./bridge";
import { callComponent, readBoolean, readString } from "./shellComponent";

export { convertFileSrc } from "./bridge";

/** The base folders the shell resolves; the first four are all the app data folder. */
export type BaseDirectory = "appData" | "appConfig" | "appLocalData" | "appCache" | "resource";

const PATH = "a path text";

function pathOperation(operation: string, args: Record<string, unknown>): Promise<string> {
  return callComponent("path", operation, args, readString, PATH);
}

/** The absolute path of a base folder. */
export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return pathOperation("resolve_directory", { directory });
}

/** The per-user data folder (the vault's and the game visuals' home). */
export function appDataDir(): Promise<string> {
  return resolveDirectory("appData");
}

/** The folder of the program's resources (the overlay characters). */
export function resourceDir(): Promise<string> {
  return resolveDirectory("resource");
}

/** The parts joined and normalised; an absolute part starts over from itself. */
export function join(...paths: string[]): Promise<string> {
  return pathOperation("join", { paths });
}

/** The last component; "" for a path ending in "/". */
export function basename(path: string): Promise<string> {
  return pathOperation("basename", { path });
}

/** The path without its last component. */
export function dirname(path: string): Promise<string> {
  return pathOperation("dirname", { path });
}

/** The extension of the last component without its dot; "" when there is none. */
export function extname(path: string): Promise<string> {
  return pathOperation("extname", { path });
}

export function isAbsolute(path: string): Promise<boolean> {
  return callComponent("path", "is_absolute", { path }, readBoolean, "a boolean");
}

/** "." and "x/.." removed lexically; symbolic links are not followed. */
export function normalize(path: string): Promise<string> {
  return pathOperation("normalize", { path });
}

/**
 * The file address of a file below the resource folder ("assets/overlay/cat/idle.gif");
 * null outside the shell. The shell serves it only inside its file scopes.
 */
export async function resourceFileSrc(relativePath: string): Promise<string | null> {
  if (!hasNativeShell()) return null;
  return convertFileSrc(await join(await resourceDir(), relativePath));
}
