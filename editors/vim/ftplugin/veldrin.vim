" Comments start with a semicolon; :make runs veldrin-run.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1

setlocal comments=:; commentstring=;\ %s
compiler veldrin
let b:undo_ftplugin = 'setlocal comments< commentstring< makeprg< errorformat<'
