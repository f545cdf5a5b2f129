// The fake backend's billing: the catalogue of plans and packs, hosted checkout and
// portal addresses, and promo codes, with a log of what was asked. `createBillingStore`
// works without a server, so unit tests can put it behind an injected fetch.

export const CHECKOUT_BASE = "https://checkout.kavomate.test/pay";
export const PORTAL_URL = "https://billing.kavomate.test/portal";

export function defaultCatalog() {
  return {
    stripe_configured: true,
    plans: [
      { plan_id: "free", display_name: "Free", monthly_price_usd_cents: 0, yearly_price_usd_cents: 0, monthly_sparks: 1500 },
      { plan_id: "starter", display_name: "Starter", monthly_price_usd_cents: 999, yearly_price_usd_cents: 9990, monthly_sparks: 5000 },
      { plan_id: "pro", display_name: "Pro", monthly_price_usd_cents: 1999, yearly_price_usd_cents: null, monthly_sparks: 12000 },
    ],
    token_packs: [
      { pack_id: "pack_small", display_name: "Small pack", price_usd_cents: 500, sparks: 1000 },
      { pack_id: "pack_large", display_name: "Large pack", price_usd_cents: 1999, sparks: 5000 },
    ],
  };
}

/** Codes a fresh store knows: code -> {bucket, amount, left}. */
export function defaultPromoCodes() {
  return {
    "WELCOME-50": { bucket: "pack", amount: 50, left: 100 },
    "SPENT-1": { bucket: "pack", amount: 10, left: 0 },
  };
}

/**
 * `checkoutBase` and `portalUrl` are the addresses the checkout and portal answers name; a
 * hand-run points them at this server's stand-in pages.
 */
export function createBillingStore({
  catalog = defaultCatalog(),
  codes = defaultPromoCodes(),
  checkoutBase = CHECKOUT_BASE,
  portalUrl = PORTAL_URL,
} = {}) {
  const state = {
    catalog: structuredClone(catalog),
    codes: new Map(Object.entries(structuredClone(codes))),
    // userId -> Set of redeemed codes
    redeemed: new Map(),
    // answers forced for a route ("checkout", "portal", "catalog", "promo"): [{status, body}]
    forced: [],
    log: [],
  };
  let checkouts = 0;
  const take = (route) => {
    const at = state.forced.findIndex((f) => f.route === route);
    return at < 0 ? undefined : state.forced.splice(at, 1)[0];
  };
  const answer = (route, make) => {
    const f = take(route);
    return f ? { status: f.status, body: f.body } : make();
  };
  return {
    state,
    log: state.log,
    force(route, status, body = { error: "forced" }) {
      state.forced.push({ route, status, body });
    },
    catalog(userId) {
      state.log.push({ route: "catalog", userId });
      return answer("catalog", () => ({ status: 200, body: state.catalog }));
    },
    checkout(userId, body) {
      state.log.push({ route: "checkout", userId, body });
      return answer("checkout", () => {
        const plan = typeof body?.plan_id === "string" ? state.catalog.plans.find((p) => p.plan_id === body.plan_id) : undefined;
        const pack = typeof body?.pack_id === "string" ? state.catalog.token_packs.find((p) => p.pack_id === body.pack_id) : undefined;
        if (plan && body.billing_interval !== "month" && body.billing_interval !== "year")
          return { status: 400, body: { error: "validation_failed" } };
        if (!plan && !pack) return { status: 404, body: { error: "not_found" } };
        const item = plan ? `plan-${plan.plan_id}-${body.billing_interval}` : `pack-${pack.pack_id}`;
        return { status: 200, body: { checkout_url: `${checkoutBase}/${item}?n=${++checkouts}` } };
      });
    },
    portal(userId) {
      state.log.push({ route: "portal", userId });
      return answer("portal", () => ({ status: 200, body: { portal_url: portalUrl } }));
    },
    redeem(userId, body) {
      state.log.push({ route: "promo", userId, body });
      return answer("promo", () => {
        const code = typeof body?.code === "string" ? body.code : "";
        if (!/^[A-Z0-9_-]{4,32}$/.test(code)) return { status: 400, body: { error: "invalid_code" } };
        const entry = state.codes.get(code);
        if (!entry) return { status: 404, body: { ok: false, reason: "code_invalid" } };
        let mine = state.redeemed.get(userId);
        if (!mine) state.redeemed.set(userId, (mine = new Set()));
        if (mine.has(code)) return { status: 200, body: { ok: false, reason: "already_redeemed", redemption_id: `red-${code}` } };
        if (entry.left <= 0) return { status: 409, body: { ok: false, reason: "code_exhausted" } };
        entry.left -= 1;
        mine.add(code);
        return {
          status: 200,
          body: {
            ok: true,
            redemption_id: `red-${code}`,
            bucket: entry.bucket,
            amount_credited: entry.amount,
            new_balance: { free_daily_balance: 50, plan_balance: 0, pack_balance: entry.amount },
          },
        };
      });
    },
  };
}

function standInPage(res, title, body) {
  const html =
    `<!doctype html><meta charset="utf-8"><title>${title}</title>` +
    `<body><h1>${title}</h1><p>${body}</p><p>This is a stand-in page of the local test backend; nothing is charged.</p></body>`;
  res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Content-Length": Buffer.byteLength(html) });
  res.end(html);
}

const ITEM = /^\/stand-in\/checkout\/(plan-[a-z0-9_-]+-(?:month|year)|pack-[a-z0-9_-]+)$/;

/**
 * The billing routes for server.mjs and their __control helpers: the log of
 * billing requests (GET /__control/billing) and forced answers (POST with
 * {route, status, body}). Adds `billing` to the server's state. The stand-in pages of a
 * hand-run: /stand-in/checkout/<item>, /stand-in/portal and /billing (the web site's billing
 * history); with `localPages` at `origin()` the checkout and portal answers name them, and a
 * matcher for the checkout pages goes into `matchers`.
 */
export function billingRoutes({ state, userOf, send, readBody, localPages = false, origin = () => "", matchers = [] }) {
  state.billing = localPages
    ? createBillingStore({ checkoutBase: `${origin()}/stand-in/checkout`, portalUrl: `${origin()}/stand-in/portal` })
    : createBillingStore();
  matchers.push((method, path) => {
    const item = method === "GET" ? ITEM.exec(path) : null;
    if (!item) return undefined;
    return async (_req, res) => standInPage(res, "Kavomate checkout", `Checkout of ${item[1]}.`);
  });
  const signedIn = (handler) => async (req, res) => {
    const user = userOf(req);
    if (!user) return send(res, 401, { error: "unauthenticated" });
    return handler(req, res, user);
  };
  const reply = (res, { status, body }) => send(res, status, body);
  const bodyOf = async (req) => {
    try {
      return await readBody(req);
    } catch {
      return undefined;
    }
  };
  return {
    "GET /api/billing/catalog": signedIn(async (_req, res, user) => reply(res, state.billing.catalog(user.id))),
    "POST /api/billing/checkout": signedIn(async (req, res, user) =>
      reply(res, state.billing.checkout(user.id, await bodyOf(req))),
    ),
    "POST /api/billing/portal": signedIn(async (_req, res, user) => reply(res, state.billing.portal(user.id))),
    "POST /api/me/promo/redeem": signedIn(async (req, res, user) => reply(res, state.billing.redeem(user.id, await bodyOf(req)))),
    "GET /stand-in/portal": async (_req, res) => standInPage(res, "Kavomate billing portal", "Your plan and payment methods."),
    "GET /billing": async (_req, res) => standInPage(res, "Kavomate billing history", "No payments yet."),
    "GET /__control/billing": async (_req, res) => send(res, 200, { log: state.billing.log }),
    "POST /__control/billing": async (req, res) => {
      const body = await bodyOf(req);
      if (typeof body?.route !== "string" || typeof body?.status !== "number") return send(res, 400, { error: "route and status" });
      state.billing.force(body.route, body.status, body.body);
      send(res, 200, { ok: true });
    },
  };
}
