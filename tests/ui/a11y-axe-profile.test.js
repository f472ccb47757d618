'use strict';
// axe-core on the profile and help views and their dialogs (support/axe.js).
require('./support/axe').auditGroup('profile');
