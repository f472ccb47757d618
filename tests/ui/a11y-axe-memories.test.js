'use strict';
// axe-core on the memories view and its dialogs (support/axe.js).
require('./support/axe').auditGroup('memories');
