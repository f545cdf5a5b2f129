// Saving a document through the shell's save dialog. The shell knows the few documents a
// page may save (their names, types and sizes) and asks the user where; the page gives
// the name and the text, never a path.
import { callComponent, WRONG_SHAPE, type AnswerReader } from "./shellComponent";

const readSavedPath: AnswerReader<string | null> = (a) => (a === null || typeof a === "string" ? a : WRONG_SHAPE);

/** The path the document was saved to; null when the user cancelled. */
export function saveDocument(name: string, text: string, title: string): Promise<string | null> {
  return callComponent("dialog", "save_file", { name, text, title }, readSavedPath, "a path or null");
}
