// What the knowledge feature needs from the rest of the page, handed over in one call.
import { linkMemoryUser } from "./memory";
import { linkSourcePrefs, type SourcePrefsLinks } from "./sourcePrefs.store";

export interface KnowledgeLinks extends SourcePrefsLinks {
  currentUserId(): string | null;
}

export function linkKnowledge(next: KnowledgeLinks): void {
  linkSourcePrefs(next);
  linkMemoryUser(() => next.currentUserId());
}
