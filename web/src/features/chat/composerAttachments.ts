// Picked files becoming the next message's attachments.
import { translate } from "../../i18n/translate";
import { isAcceptedAttachmentFile, type Attachment } from "../attachments/attachment";
import { appendPending } from "./sendQuestion";

export const FILES_PER_PICK = 8;
export const ATTACHMENT_ERROR_MS = 5000;

export const ATTACH_ACCEPT =
  "image/png,image/jpeg,image/webp,text/plain,text/markdown,text/csv,text/tab-separated-values,application/pdf," +
  "application/vnd.openxmlformats-officedocument.wordprocessingml.document," +
  ".png,.jpg,.jpeg,.webp,.txt,.md,.markdown,.csv,.tsv,.log,.pdf,.docx";

export interface PickedFiles<F> {
  /** The accepted files that become attachments: the first eight. */
  take: F[];
  /** The error text for the refused ones, or null. */
  error: string | null;
}

export function sortPickedFiles<F extends { name: string; type: string }>(files: readonly F[]): PickedFiles<F> {
  const refused = files.filter((f) => !isAcceptedAttachmentFile(f.name, f.type));
  const accepted = files.filter((f) => isAcceptedAttachmentFile(f.name, f.type));
  let error: string | null = null;
  if (refused.length === 1) error = translate("errors.attachment.unsupported_type", { name: refused[0]!.name });
  else if (refused.length > 1) error = translate("errors.attachment.unsupported_type_multi", { count: refused.length });
  return { take: accepted.slice(0, FILES_PER_PICK), error };
}

/** Builds the accepted files and appends them; rejects when one cannot be read. */
export async function attachPickedFiles(
  files: readonly File[],
  current: () => Attachment[],
  build: (file: File) => Promise<Attachment>,
): Promise<{ next: Attachment[]; error: string | null }> {
  const sorted = sortPickedFiles(files);
  const built = await Promise.all(sorted.take.map((f) => build(f)));
  return { next: appendPending(current(), built), error: sorted.error };
}
