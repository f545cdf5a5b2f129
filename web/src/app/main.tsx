// Must stay the first import: it finishes an account switch before any store reads local storage.
import "../features/sync/ownerWipe";
import "../styles/app.css";
import { startPage } from "./start";
import { installTurnProbe } from "./turnProbe";
import { installStateProbe } from "./stateProbe";

installTurnProbe();
installStateProbe();
startPage();
