// A game's skills as names: a text, or a record's `name`; anything else is left out.
export function skillName(skill: unknown): string | null {
  if (typeof skill === "string") return skill.trim() === "" ? null : skill;
  if (typeof skill === "object" && skill !== null) {
    const name = (skill as { name?: unknown }).name;
    if (typeof name === "string" && name.trim() !== "") return name;
  }
  return null;
}

export function skillNames(skills: readonly unknown[] | undefined): string[] {
  return (skills ?? []).flatMap((s) => {
    const name = skillName(s);
    return name === null ? [] : [name];
  });
}

/** The first two letters of a text in upper case. */
export const monogram = (text: string): string => Array.from(text).slice(0, 2).join("").toUpperCase();
