import "./styles/app.css";
import { startPage } from "./app/start";

startPage();
