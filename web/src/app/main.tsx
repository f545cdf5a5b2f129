// Must stay the first import: it finishes an account switch before any store reads local storage.
import "../features/sync/ownerWipe";
import "../styles/app.css";
import { startPage } from "./start";
// Builds that sign in with the test provider add the real-app tests' handles; the others
// leave them out of the bundle (the condition is fixed when the page is built).
if (import.meta.env.KAVO_AUTH_PROVIDER === "test") void import("./testHandles").then((m) => m.installTestHandles());
startPage();
