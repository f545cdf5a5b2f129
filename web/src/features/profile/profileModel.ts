// What the profile menu shows, computed from the profile, the wallet, the
// subscription and the signed-in user.
import type { TranslationKey } from "../../i18n/en";
import { translate } from "../../i18n/translate";
import { formatDate } from "../../ui/dateFormat";
import type { AccountError, LoadStatus, MeData, Subscription, Wallet } from "../account/account";
import { totalSparks, updateMeProfile } from "../account/account.store";
import type { AuthUser } from "../auth/auth.store";
import { sendSessionStart } from "../sessions/sessions.store";

export const PRODUCT_NAME = "Kavomate";

export interface ProfileDisplay {
  email: string;
  displayName: string | null;
  avatarUrl: string | null;
  initials: string;
  planId: string;
  planLabel: string;
  walletLabel: string;
  backendUnavailable: boolean;
  authExpired: boolean;
}

const KNOWN_PLANS: Record<string, TranslationKey> = {
  starter: "hub.profile_menu.plan.starter",
  pro: "hub.profile_menu.plan.pro",
  ultra: "hub.profile_menu.plan.ultra",
};

export function planLabel(planId: string | null | undefined): string {
  if (!planId || planId === "free") return translate("hub.profile.free_plan");
  if (Object.hasOwn(KNOWN_PLANS, planId)) return translate(KNOWN_PLANS[planId]!);
  return planId
    .split(/[-_]/)
    .filter((w) => w !== "")
    .map((w) => w[0]!.toUpperCase() + w.slice(1))
    .join(" ");
}

const isAuthError = (e: AccountError) => e.kind === "auth_expired" || e.kind === "unauthenticated";
const isOffline = (e: AccountError) => e.kind === "network_error" || e.kind === "unknown";

export function walletLabel(wallet: LoadStatus<Wallet>): string {
  switch (wallet.status) {
    case "ready":
      return translate("hub.profile_menu.wallet.sparks", { count: totalSparks(wallet.data) });
    case "error":
      return translate(isAuthError(wallet.error) ? "hub.profile_menu.wallet.auth_expired" : "hub.profile_menu.wallet.backend_offline");
    default:
      return translate("hub.profile_menu.wallet.loading");
  }
}

function firstLetter(text: string | null | undefined): string | undefined {
  const t = text?.trim();
  return t ? Array.from(t)[0]!.toUpperCase() : undefined;
}

export function profileDisplay(me: LoadStatus<MeData>, wallet: LoadStatus<Wallet>, user: AuthUser | null): ProfileDisplay {
  const profile = me.status === "ready" ? me.data.profile : null;
  const email =
    profile && profile.email !== null ? profile.email : user?.email ? user.email : translate("hub.profile_menu.email.fallback");
  const displayName = profile ? profile.display_name : (user?.displayName ?? null);
  const planId = profile?.plan_id || "free";
  const errors = [me, wallet].flatMap((s) => (s.status === "error" ? [s.error] : []));
  return {
    email,
    displayName,
    avatarUrl: profile ? profile.avatar_url : (user?.avatarUrl ?? null),
    initials: firstLetter(displayName) ?? firstLetter(email) ?? PRODUCT_NAME[0]!,
    planId,
    planLabel: planLabel(profile?.plan_id),
    walletLabel: walletLabel(wallet),
    backendUnavailable: errors.some(isOffline),
    authExpired: errors.some(isAuthError),
  };
}

/** "Yearly · renews {date}" or "Monthly · cancels at period end — {date}"; null without a subscription. */
export function subscriptionLine(state: LoadStatus<Subscription | null>): { text: string; cancelling: boolean } | null {
  if (state.status !== "ready" || !state.data) return null;
  const sub = state.data;
  const formatted = formatDate(sub.current_period_end, { timeZone: "UTC" });
  const date = formatted === "" ? sub.current_period_end : formatted;
  const interval = translate(sub.billing_interval === "year" ? "hub.billing.sub.interval.year" : "hub.billing.sub.interval.month");
  const tail = sub.cancel_at_period_end ? translate("hub.billing.sub.cancels", { date }) : translate("hub.billing.sub.renews", { date });
  return { text: `${interval} · ${tail}`, cancelling: sub.cancel_at_period_end };
}

/** "v{version} · {date}" of this build. */
export function buildMarker(version: string = import.meta.env.KAVO_BUILD_VERSION ?? "", date: string = import.meta.env.KAVO_BUILD_DATE ?? ""): string {
  return [version ? `v${version}` : "", date].filter((p) => p !== "").join(" · ");
}

// --- answer language --------------------------------------------------------

export const ANSWER_LANGUAGES = ["auto", "ru", "en", "de", "fr", "es", "ja"] as const;
export type AnswerLanguage = (typeof ANSWER_LANGUAGES)[number];

export function currentAnswerLanguage(me: LoadStatus<MeData>): AnswerLanguage {
  if (me.status !== "ready") return "auto";
  const pref = me.data.profile.language_preference;
  return (ANSWER_LANGUAGES as readonly string[]).includes(pref ?? "") ? (pref as AnswerLanguage) : "auto";
}

export function languageErrorKey(error: AccountError): TranslationKey {
  switch (error.kind) {
    case "unauthenticated":
    case "auth_expired":
      return "hub.language.error.unauthenticated";
    case "validation_failed":
      return "hub.language.error.validation";
    case "network_error":
      return "hub.language.error.network";
    default:
      return "hub.language.error.unknown";
  }
}

export interface LanguageDeps {
  update?: typeof updateMeProfile;
  sessionStart?: () => Promise<void>;
}

/** Saves the answer language in the profile and announces the session again; the error's text key on failure. */
export async function changeAnswerLanguage(code: AnswerLanguage, deps: LanguageDeps = {}): Promise<TranslationKey | null> {
  const result = await (deps.update ?? updateMeProfile)({ language_preference: code });
  if (!result.ok) return languageErrorKey(result.error);
  try {
    await (deps.sessionStart ?? sendSessionStart)();
  } catch {
    // The next session start carries it.
  }
  return null;
}
