// The one module with side effects at load: the style sheet and the start-up sequence.
import './styles/main.css';
import { evaluatePage, onContentLoaded } from './shell/startup.js';

evaluatePage();
document.addEventListener('DOMContentLoaded', onContentLoaded);
