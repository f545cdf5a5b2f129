// Skill plugin manifests: their rules, and the installed ids kept in local storage.

export const PLUGIN_ID_PATTERN = /^[a-z0-9][a-z0-9._-]{2,72}$/;
export const PLUGIN_VERSION_PATTERN = /^\d+\.\d+\.\d+(?:-[A-Za-z0-9.-]+)?$/;
export const PLUGIN_PERMISSIONS = ["browser", "knowledge", "memory", "voice", "mcp"] as const;
export const PLUGIN_SOURCES = ["official", "community", "local"] as const;
export const SKILL_PLUGIN_INSTALLS_KEY = "kavo.skill_plugin_installs.v1";

export type PluginPermission = (typeof PLUGIN_PERMISSIONS)[number];
export type PluginSource = (typeof PLUGIN_SOURCES)[number];
export type PluginInstallState = "installed" | "available";

export interface SkillPluginManifest {
  id: string;
  name: string;
  version: string;
  gameId: string;
  gameName: string;
  author: string;
  source: PluginSource;
  description: string;
  permissions: PluginPermission[];
  entrypoint: string;
  installState?: PluginInstallState;
}

export interface ManifestIssue {
  field: keyof SkillPluginManifest;
  message: string;
}

const isFilled = (value: unknown): boolean => typeof value === "string" && value.trim() !== "";
const matches = (value: unknown, pattern: RegExp): boolean => typeof value === "string" && pattern.test(value);

/** The manifest's faults in field order; empty when it is valid. */
export function validateSkillPluginManifest(manifest: Partial<Record<keyof SkillPluginManifest, unknown>>): ManifestIssue[] {
  const issues: ManifestIssue[] = [];
  const fail = (field: keyof SkillPluginManifest, message: string) => issues.push({ field, message });
  if (!matches(manifest.id, PLUGIN_ID_PATTERN)) fail("id", "id must be a stable lowercase plugin id");
  if (!isFilled(manifest.name)) fail("name", "name is required");
  if (!matches(manifest.version, PLUGIN_VERSION_PATTERN)) fail("version", "version must be semver");
  if (!isFilled(manifest.gameId)) fail("gameId", "gameId is required");
  if (!isFilled(manifest.author)) fail("author", "author is required");
  if (!(PLUGIN_SOURCES as readonly unknown[]).includes(manifest.source))
    fail("source", "source must be official, community, or local");
  if (!Array.isArray(manifest.permissions)) fail("permissions", "permissions are required");
  else {
    const unknown = manifest.permissions.filter((p) => !(PLUGIN_PERMISSIONS as readonly unknown[]).includes(p));
    if (unknown.length > 0) fail("permissions", `unknown permissions: ${unknown.map(String).join(", ")}`);
  }
  return issues;
}

export function withInstallState(manifests: readonly SkillPluginManifest[], installedIds: readonly string[]): SkillPluginManifest[] {
  const installed = new Set(installedIds);
  return manifests.map((m) => ({ ...m, installState: installed.has(m.id) ? "installed" : "available" }));
}

/** The value's valid ids, first occurrence kept; anything but a list gives none. */
export function normalizeInstalledPluginIds(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const ids: string[] = [];
  for (const entry of value) if (matches(entry, PLUGIN_ID_PATTERN) && !ids.includes(entry)) ids.push(entry);
  return ids;
}

function pageStorage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

export function loadInstalledPluginIds(storage: Storage | undefined = pageStorage()): string[] {
  try {
    const raw = storage?.getItem(SKILL_PLUGIN_INSTALLS_KEY);
    return raw ? normalizeInstalledPluginIds(JSON.parse(raw)) : [];
  } catch {
    return [];
  }
}

export function saveInstalledPluginIds(ids: readonly unknown[], storage: Storage | undefined = pageStorage()): void {
  try {
    storage?.setItem(SKILL_PLUGIN_INSTALLS_KEY, JSON.stringify(normalizeInstalledPluginIds(ids)));
  } catch {
    // A full or missing storage keeps the old list.
  }
}
