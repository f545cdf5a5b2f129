// Picked images copied into the data folder's `game-visuals`, and their page addresses.
import { convertFileSrc, invoke } from "../bridge";
import { unexpectedAnswer } from "../shellComponent";

/** The image dialog: the path of the copy in the data folder, or null when cancelled. */
export async function selectVisualImage(title: string, filterLabel: string): Promise<string | null> {
  const a = await invoke("select_visual_image", { title, filterLabel });
  if (a !== null && typeof a !== "string") throw unexpectedAnswer("select_visual_image", "a path or null");
  return a;
}

/** Deletes a copy made by `selectVisualImage`; true when a file was removed. */
export async function removeVisualImageCopy(path: string): Promise<boolean> {
  const a = await invoke("remove_visual_image_copy", { path });
  if (typeof a !== "boolean") throw unexpectedAnswer("remove_visual_image_copy", "a boolean");
  return a;
}

/** The page address of a local file; null outside the desktop shell. */
export function localFileUrl(path: string): string | null {
  return convertFileSrc(path);
}
