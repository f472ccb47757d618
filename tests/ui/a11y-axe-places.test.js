'use strict';
// axe-core on the place views and their dialogs (support/axe.js).
require('./support/axe').auditGroup('places');
