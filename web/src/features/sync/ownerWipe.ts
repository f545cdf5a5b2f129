// Evaluated first on every page: finishes an account switch an earlier page
// started, before any store module reads local storage.
import { completePendingWipe } from "./stateOwner";

completePendingWipe();
