loglevel = "warn"
logfile  = "log"
db "primary" {
  host  = "localhost"
  ports = [5432, 5433]
  opts  = { ssl = true }
}
db "primary" {
  user = "admin"
}
text = <<EOT
heredoc
EOT
/* block */ // line
# hash
